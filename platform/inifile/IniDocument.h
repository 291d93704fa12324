#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The lines of an INI file and the Windows profile rules over them: a section starts at a line whose
// first non-blank character is "[", its name runs to the "]"; a key line is "name=value"; lines starting
// with ";" are comments; names and values lose their surrounding blanks (spaces and tabs) and names
// compare without regard to case. The first section of a name, and in it the first key of a name, count.
// Every line, its text and its line end, is written back as it was read unless a write replaced it.
namespace inifile {

class Document {
  public:
    // The file's bytes (Windows-1251); empty for a new file.
    explicit Document(std::string_view bytes = {});

    // The value as the profile functions return it: trimmed, and without a pair of matching quotes
    // around it. Empty when the section or the key does not exist.
    std::optional<std::string> Get(const QString& section, const QString& key) const;
    // Replaces the key's line with "key=value" (the key keeps its spelling), or adds the key after the
    // last non-blank line of its section, or adds the section at the end of the file.
    void Set(const QString& section, const QString& key, const std::string& value);

    std::string Text() const;

  private:
    struct Line {
        std::string text;
        std::string end; // "\r\n", "\n", or "" for a last line without a line end
    };
    struct Section {
        std::vector<Line> lines;     // the header line first, except in the part before the first section
        QHash<QString, size_t> keys; // folded key name -> index in lines of its first line
    };

    void EndLastLine();
    Section& AddSection(const std::string& name);

    std::vector<Section> sections_;       // the part before the first header is sections_[0]
    QHash<QString, size_t> sectionIndex_; // folded section name -> index of its first section
    std::string newline_;
};

} // namespace inifile
