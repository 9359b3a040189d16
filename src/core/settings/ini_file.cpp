#include "settings/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

}  // namespace

int LeadingInt(std::string_view text) {
    const std::string s(text.substr(0, 64));
    errno = 0;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

double LeadingDouble(std::string_view text) {
    const std::string s(text.substr(0, 64));
    return std::strtod(s.c_str(), nullptr);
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
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        start = end + 1;

        Line line{raw, section, {}};
        const std::string_view t = Trim(raw);
        if (raw.size() <= kMaxLine && !t.empty()) {
            if (t.front() == '[') {
                const size_t close = t.find(']');
                if (close != std::string_view::npos) {
                    section = Lower(Trim(t.substr(1, close - 1)));
                    line.section = section;
                }
            } else if (t.front() != ';') {
                const size_t eq = t.find('=');
                if (eq != std::string_view::npos) line.key = Lower(Trim(t.substr(0, eq)));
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

void CIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
    const std::string text = std::string(key) + "=" + std::string(value);
    const int i = Find(section, key);
    if (i >= 0) {
        m_lines[size_t(i)].text = text;
        return;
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
        m_lines.push_back({"[" + std::string(section) + "]", s, {}});
        m_lines.push_back(std::move(line));
        return;
    }
    m_lines.insert(m_lines.begin() + last + 1, std::move(line));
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
