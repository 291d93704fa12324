/*
 * Checks how the reader and writer treat package parts that other programs add to a workbook. Each
 * case writes a small workbook, adds one part with a relationship from the package root, then
 * reads it back: custom properties and a thumbnail are read past and vanish when the workbook is
 * written again, while a signature part makes reading fail with WorkbookError.
 */
#include "FileBytes.h"
#include "PackageParts.h"
#include "TempConfigHome.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"

#include <gtest/gtest.h>

using namespace excel;

namespace {

// Adds a part to the package at `path`, with a relationship of the given type from the package itself,
// as other programs add their document properties and pictures.
void AddPackagePart(const QString& path, const std::string& part, const std::string& content,
                    const std::string& type) {
    // The relationship is inserted as text just before the closing tag of _rels/.rels;
    // ASSERT_NO_FATAL_FAILURE stops this helper if ChangePart fails an assertion.
    ASSERT_NO_FATAL_FAILURE(ChangePart(path, "_rels/.rels", [&](QString relationships) {
        return relationships.insert(relationships.lastIndexOf(QStringLiteral("</Relationships>")),
                                    QString::fromStdString("<Relationship Id=\"rIdAdded\" Type=\"" + type +
                                                           "\" Target=\"" + part + "\"/>"));
    }));
    // Writes the part's bytes under the name the relationship targets.
    PutPart(path, part, content);
}

// Built anew on each call, so every comparison is against an untouched copy: numbers at B2 and B5
// and a comment at C5.
Workbook SmallBook() {
    Workbook book;
    auto sheet = std::make_shared<Sheet>(QStringLiteral("Лист1"));
    sheet->setValue({2, 2}, 5.0);
    sheet->setValue({5, 2}, 12.5);
    sheet->setComment({5, 3}, {QStringLiteral("Нет ответа"), QString(), false});
    book.sheets = {sheet};
    return book;
}

TEST(DocumentParts, PartsWithoutContentAreReadPastAndNotWrittenBack) {
    struct Case {
        const char* name;
        std::string part;
        std::string content;
        std::string type;
        // Whether reading the workbook is expected to succeed once the part is added.
        bool opens;
    };
    const Case cases[] = {
        {"custom properties", "docProps/custom.xml",
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\"/>",
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties", true},
        {"thumbnail", "docProps/thumbnail.jpeg", "\xFF\xD8\xFF\xE0 a picture",
         "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail", true},
        // Writing the workbook again would break a signature without a word.
        {"signature", "_xmlsignatures/origin.sigx", "",
         "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin", false},
    };
    TempConfigHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.file(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"));
        WriteWorkbook(SmallBook(), path);
        AddPackagePart(path, c.part, c.content, c.type);
        if (!c.opens) {
            EXPECT_THROW(ReadWorkbookFile(path), WorkbookError);
            // A workbook that cannot be read is not written back.
            continue;
        }
        const Workbook book = ReadWorkbookFile(path);
        ASSERT_EQ(book.sheets.size(), 1u);
        // The added part leaves the sheet's cells and comment as they were.
        EXPECT_TRUE(*book.sheets[0] == *SmallBook().sheets[0]);
        WriteWorkbook(book, path);
        // Writing again drops the part, and the result still reads as the same sheet.
        EXPECT_FALSE(HasPart(path, c.part));
        EXPECT_TRUE(*ReadWorkbookFile(path).sheets[0] == *SmallBook().sheets[0]);
    }
}

} // namespace
