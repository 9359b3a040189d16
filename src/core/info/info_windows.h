#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class CVeldDoc;

// One labelled value line of an information window. Texts are single-byte Windows-1252
// (the degree sign is byte 0xB0); the window turns them into screen text.
struct InfoLine {
    std::string label;
    std::string text;
};

// "Sonar Information": what the head says about itself in its status report.
class CSysInfoModel {
public:
    // Rewrites every line from the document's last status block, and keeps the head's
    // description (model, versions, serials, frequencies, ranges) in the document.
    // `spacing` is the element spacing of this head in metres.
    void Refresh(CVeldDoc& doc, double spacing);
    const std::vector<InfoLine>& Lines() const { return m_lines; }
    const std::string& Text(const std::string& label) const;

private:
    std::vector<InfoLine> m_lines;
};

// "Diagnostics:": the parameters in force, ping timing, temperatures and voltages.
// Lines marked on change are rewritten only when their value differs from the one last
// shown.
class CDiagModel {
public:
    CDiagModel();
    void Refresh(const CVeldDoc& doc);
    const std::vector<InfoLine>& Lines() const { return m_lines; }
    const std::string& Text(const std::string& label) const;
    // How many times the line's text was rewritten (the window repaints only those).
    int Rewrites(const std::string& label) const;

private:
    void Set(size_t index, std::string text);
    template <typename T>
    void SetOnChange(size_t index, std::optional<T>& shown, T value, std::string text);

    std::vector<InfoLine> m_lines;
    std::vector<int> m_rewrites;
    std::optional<float> m_commandType, m_frequency, m_absorption, m_transmitDelay;
    std::optional<int> m_dataFormat, m_dataPoints, m_dataBits, m_filter;
    std::array<std::optional<float>, 8> m_environment;
};

// The element spacing in metres of the head whose report the document holds (the
// "Spacing" line): by its serial numbers, or the low-frequency spacing of a 675 kHz head.
double HeadElementSpacing(const CVeldDoc& doc);

// The value texts, exposed for the view and the tests.
std::string FrequencyText(float hertz);
std::string SampleResolutionText(float range, int dataPoints, float nativeResolution);
std::string LoopTimeText(double ms, bool trailingSpaceWhenIdle);

}  // namespace korvane
