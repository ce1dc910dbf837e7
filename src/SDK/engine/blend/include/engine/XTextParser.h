#pragma once
// Small text model parser: vertex positions and texture coordinates of OBJ files,
// and the VertexDuplicationIndices blocks of text .X files. Notes go to "Trace.txt".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct XMeshRecord {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> texCoords;
};

struct CVertexDuplicationIndices {
    uint32_t indexCount = 0;
    uint32_t originalVertexCount = 0;
    int32_t* indices = nullptr;
    char name[512] = {};
    CVertexDuplicationIndices* next = nullptr;
};

void appendTrace(const char* line);

class XTextParser {
public:
    XTextParser() = default;
    ~XTextParser();
    XTextParser(const XTextParser&) = delete;
    XTextParser& operator=(const XTextParser&) = delete;

    // The instance used by the expression-mesh builder and the one used by models.
    static XTextParser& forKVA();
    static XTextParser& forModels();

    // Takes back the record of the previous OBJ parse (removing it from the list it went to).
    void reset();
    bool parseFile(const char* path, std::vector<XMeshRecord*>* out);

    // Starts a new, empty chain; the previous chain stays with whoever got it.
    void startChain();
    bool parseVertexDuplicationIndices(const char* path, CVertexDuplicationIndices** out);

    // Releases a whole chain (records and index arrays).
    static void freeChain(CVertexDuplicationIndices* head);

    static double parseNumber(const char* text);
    std::string makeAnonymousName();

private:
    XMeshRecord* current_ = nullptr;
    std::vector<XMeshRecord*>* output_ = nullptr;
    CVertexDuplicationIndices* first_ = nullptr;
    CVertexDuplicationIndices* last_ = nullptr;
};
