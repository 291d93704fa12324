#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The workbook reader's access to the parts of an Office Open XML package: a zip archive held in memory
// whose XML parts are parsed as a stream of elements. Every failure raises excel::WorkbookError.
namespace excel::zipxml {

struct Attribute {
    std::string_view name; // local name, without its namespace prefix
    std::string_view value;
};

// Receives a part's elements by local name (namespace prefixes dropped).
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const std::vector<Attribute>& attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view chars) = 0;
};

std::string_view AttributeValue(const std::vector<Attribute>& attributes, std::string_view name);

class Package {
  public:
    explicit Package(std::string_view bytes);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Part names are matched without regard to case, as the package format asks.
    bool has(const std::string& part) const;
    void parse(const std::string& part, XmlHandler& handler) const;

  private:
    struct Archive;
    std::unique_ptr<Archive> archive_;
};

// A relationship of a part; the target resolved to a part name.
struct Relationship {
    std::string id;
    std::string type; // the last segment of the type URI: "worksheet", "comments", ...
    std::string target;
    bool external = false;
};

// The relationships of `part` ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"); none when the
// package has no relationships part for it. The package's own are those of the part "".
std::vector<Relationship> RelationshipsOf(const Package& package, const std::string& part);

} // namespace excel::zipxml
