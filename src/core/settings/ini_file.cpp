#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace korvane {

namespace {

constexpr size_t kMaxValue = 255;
constexpr size_t kMaxLine = 64 * 1024;  // longer lines are kept but never parsed as keys

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Bytes that have no place in a line of text (tabs are fine).
bool HasControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

}  // namespace

int LeadingInt(std::string_view text) {
    const std::string s(text.substr(0, kMaxValue));
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

double LeadingDouble(std::string_view text) {
    const std::string s(text.substr(0, kMaxValue));
    const double v = std::strtod(s.c_str(), nullptr);
    // "nan", "inf" and numbers too large for a double are no usable number: a NaN passes
    // every range check unchanged, and an infinite zoom or range has no picture.
    return std::isfinite(v) ? v : 0.0;
}

void CIniFile::Load(const std::string& path) {
    m_lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return;  // a directory, or a read error: nothing usable
    const std::string text = buffer.str();

    std::string section;
    std::unordered_set<std::string> seen;  // section '\0' key of every key kept
    size_t start = 0;
    while (start < text.size()) {
        // Lines end with CR LF, LF or a lone CR.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }

        // Only well-formed lines are kept: blank lines, comments, section headers and
        // keys. Broken lines, binary bytes, overlong lines and later copies of a key
        // (the first one is the one read) go, so the next save writes a clean file.
        if (raw.size() > kMaxLine || HasControlBytes(raw)) continue;
        Line line{raw, section, {}};
        const std::string_view t = Trim(raw);
        if (!t.empty() && t.front() != ';' && t.front() != '#') {
            if (t.front() == '[') {
                const size_t close = t.find(']');
                if (close == std::string_view::npos) continue;
                section = Lower(Trim(t.substr(1, close - 1)));
                line.section = section;
            } else {
                const size_t eq = t.find('=');
                if (eq == std::string_view::npos) continue;
                line.key = Lower(Trim(t.substr(0, eq)));
                if (line.key.empty() || !seen.insert(section + '\0' + line.key).second) continue;
            }
        }
        m_lines.push_back(std::move(line));
    }
}

int CIniFile::Find(std::string_view section, std::string_view key) const {
    const std::string s = Lower(section);
    const std::string k = Lower(key);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (!m_lines[i].key.empty() && m_lines[i].section == s && m_lines[i].key == k) {
            return int(i);
        }
    }
    return -1;
}

std::string CIniFile::GetString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    const int i = Find(section, key);
    if (i < 0) return std::string(fallback.substr(0, kMaxValue));
    const std::string& text = m_lines[size_t(i)].text;
    std::string_view value = Trim(std::string_view(text).substr(text.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, kMaxValue));
}

bool CIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
    // A line break in a value would end the line early and start a line of its own.
    if (HasControlBytes(section) || HasControlBytes(key) || HasControlBytes(value)) return false;
    const std::string text = std::string(key) + "=" + std::string(value);
    const int i = Find(section, key);
    if (i >= 0) {
        m_lines[size_t(i)].text = text;
        return true;
    }
    const std::string s = Lower(section);
    // After the last key (or header) of the section, before any blank lines that end it.
    int header = -1;
    int last = -1;
    for (size_t j = 0; j < m_lines.size(); ++j) {
        if (m_lines[j].section != s) continue;
        const std::string_view t = Trim(m_lines[j].text);
        if (header < 0 && !t.empty() && t.front() == '[') header = int(j);
        if (header >= 0 && !t.empty()) last = int(j);
    }
    Line line{text, s, Lower(key)};
    if (header < 0) {
        if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back({"", "", {}});
        std::string headerText;
        headerText.reserve(section.size() + 2);
        headerText.append(1, '[').append(section).append(1, ']');
        m_lines.push_back({std::move(headerText), s, {}});
        m_lines.push_back(std::move(line));
        return true;
    }
    m_lines.insert(m_lines.begin() + last + 1, std::move(line));
    return true;
}

std::string CIniFile::Text() const {
    std::string out;
    for (const Line& line : m_lines) {
        out += line.text;
        out += "\r\n";
    }
    return out;
}

bool CIniFile::Save(const std::string& path) const {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string text = Text();
        out.write(text.data(), std::streamsize(text.size()));
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace korvane
