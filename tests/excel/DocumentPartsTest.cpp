#include "FileBytes.h"
#include "TempConfigHome.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"

#include <QFile>
#include <gtest/gtest.h>
#include <zip.h>

using namespace excel;

namespace {

// Adds a part to the package at `path`, with a relationship of the given type from the package itself,
// as other programs add their document properties and pictures.
void AddPackagePart(const QString& path, const std::string& part, const std::string& content,
                    const std::string& type) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
    ASSERT_NE(archive, nullptr);
    const zip_int64_t rels = zip_name_locate(archive, "_rels/.rels", 0);
    ASSERT_GE(rels, 0);
    zip_stat_t stat;
    zip_stat_index(archive, rels, 0, &stat);
    std::string relationships(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, rels, 0);
    zip_fread(file, relationships.data(), stat.size);
    zip_fclose(file);
    relationships.insert(relationships.rfind("</Relationships>"),
                         "<Relationship Id=\"rIdAdded\" Type=\"" + type + "\" Target=\"" + part + "\"/>");
    zip_source_t* changed = zip_source_buffer(archive, relationships.data(), relationships.size(), 0);
    ASSERT_EQ(zip_file_replace(archive, rels, changed, 0), 0);
    zip_source_t* added = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, part.c_str(), added, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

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
            continue;
        }
        const Workbook book = ReadWorkbookFile(path);
        ASSERT_EQ(book.sheets.size(), 1u);
        EXPECT_TRUE(*book.sheets[0] == *SmallBook().sheets[0]);
        WriteWorkbook(book, path);
        EXPECT_FALSE(HasPart(path, c.part));
        EXPECT_TRUE(*ReadWorkbookFile(path).sheets[0] == *SmallBook().sheets[0]);
    }
}

} // namespace
