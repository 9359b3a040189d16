#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The section/key/value text file of the settings, read and written the way the
// operator's files have always been: section and key names match without regard to
// case, the first of duplicate keys wins, values are trimmed and may be quoted, and the
// sections, keys and comments the program does not know are kept as they stand when the
// file is written back. Lines that are none of these (no "=", an unclosed "[", binary
// bytes, more than 64 KiB) and later copies of a key are dropped, so a damaged file is
// written back clean.
class CIniFile {
public:
    // Reads the file. A missing, unreadable or odd file (a directory, binary bytes)
    // reads as empty; it never fails the caller.
    void Load(const std::string& path);
    // Writes the file whole (through a temporary file renamed over it, so a crash
    // leaves the old file or the new one, never half of one). False when it could not.
    bool Save(const std::string& path) const;

    // The value of a key, or `fallback` when the key is missing. At most 255 characters
    // are kept, as the settings always read into a 256-character buffer.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // Sets a key's text, creating the key at the end of its section and the section at
    // the end of the file when they are missing. A text with a line break or another
    // control byte is not written (false): it would tear the line apart.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The file's text as it would be written.
    std::string Text() const;

private:
    struct Line {
        std::string text;
        std::string section;  // lower-cased name of the section it belongs to
        std::string key;      // lower-cased key name, empty for other lines
    };
    // Index of the line holding the key, or -1.
    int Find(std::string_view section, std::string_view key) const;

    std::vector<Line> m_lines;
};

// The C library's reading of numbers: the leading number of the text; text that is no
// number reads as 0, and so do "nan", "inf" and numbers beyond a double's range.
int LeadingInt(std::string_view text);
double LeadingDouble(std::string_view text);

}  // namespace korvane
