// The package catalogue as the program keeps it ("LocalPCatalog.dat", encrypted): a catalogue read
// from text and written once (which settles values the writer cannot show, such as an id that
// overflowed) is stored encrypted, read back, and must compose to the same text.
#include "FuzzInput.h"
#include "markup/PXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PCatalog parsed;
    if (!PXML::parseCatalogXMLFromString(&parsed, CStringA(text))) return 0;
    CStringA written;
    if (!PXML::composeCatalogXMLToString(&parsed, written)) __builtin_trap();
    PCatalog catalog;
    if (!PXML::parseCatalogXMLFromString(&catalog, written)) __builtin_trap();  // our own text reads
    CStringA first;
    PXML::composeCatalogXMLToString(&catalog, first);
    const std::string path = fuzz::scratchPath(".dat");
    if (!PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path))) return 0;
    PCatalog back;
    if (!PXML::parseCatalogXMLEncrypted(&back, CStringA(path))) __builtin_trap();  // our own file reads
    CStringA second;
    PXML::composeCatalogXMLToString(&back, second);
    if (second.str() != first.str()) __builtin_trap();
    return 0;
}
