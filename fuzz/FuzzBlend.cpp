// The engine's blend-shape readers (the selector picks): OBJ face meshes with and without
// normals, the seam (vertex-duplication) blocks, both blend-shape text readers and the binary form.
#include "FuzzInput.h"
#include "engine/KVA.h"
#include "engine/OptimizeData.h"
#include "engine/XTextParser.h"

// Each input drives a single reader, chosen by the first byte modulo 6. Readers that take a path
// get the remaining bytes through a scratch file, and the two text readers get them as a string in
// memory. Results arrive through a pointer that starts null, and every branch but the OBJ record
// one releases what it received.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    switch (in.selector % 6) {
        case 0: {
            // Left non-const so that data() yields a writable char*, which c_str() would not.
            std::string path = fuzz::writeScratch(in.data, in.size, ".obj");
            CKVA kva;
            void* mesh = nullptr;
            if (kva.loadObjFilePN(path.data(), &mesh)) kva.freeObj(mesh);
            break;
        }
        case 1: {
            // The record list stays with the parser until its next parse.
            std::string path = fuzz::writeScratch(in.data, in.size, ".obj");
            void* records = nullptr;
            CKVA().loadObjFile(path.data(), &records);
            break;
        }
        case 2: {
            const std::string path = fuzz::writeScratch(in.data, in.size, ".x");
            CVertexDuplicationIndices* chain = nullptr;
            XTextParser::forModels().startChain();
            if (XTextParser::forModels().parseVertexDuplicationIndices(path.c_str(), &chain))
                XTextParser::freeChain(chain);
            break;
        }
        case 3: {
            // c_str() carries no length, so the reader sees the input only up to its first NUL
            // byte.
            const std::string text = in.text();
            COptimizeData* tree = nullptr;
            COptimizeData::readTextFromMemory(text.c_str(), &tree);
            // Runs whatever the read returned, so a partly built tree is released too; the pointer
            // is still null if nothing was stored.
            COptimizeData::freeTree(tree);
            break;
        }
        case 4: {
            const std::string text = in.text();
            COptimizeData* tree = nullptr;
            if (COptimizeData::readXTextFromMemory(text.c_str(), &tree)) COptimizeData::freeTree(tree);
            break;
        }
        default: {
            const std::string path = fuzz::writeScratch(in.data, in.size, ".bin");
            COptimizeBinaryData* bin = nullptr;
            if (COptimizeData::readBinary(path.c_str(), &bin)) delete bin;
            break;
        }
    }
    return 0;
}
