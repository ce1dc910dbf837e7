// The class library's archive, loading: the selector's bits name the values read (number widths and
// texts) in turn, and every text that loads is stored and loaded again unchanged.
#include "FuzzInput.h"
#include "mfc/CArchive.h"

namespace {

void roundTrip(const CString& text) {
    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        ar << text;
        if (ar.IsBroken()) __builtin_trap();
    }
    out.SeekToBegin();
    CArchive ar(&out, CArchive::load);
    CString back;
    ar >> back;
    if (ar.IsBroken() || back != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    CMemFile file(in.size ? const_cast<uint8_t*>(in.data) : nullptr, static_cast<UINT>(in.size));
    CArchive ar(&file, CArchive::load);
    for (int step = 0; step < 64 && !ar.IsBroken(); ++step) {
        switch ((in.selector >> ((step % 4) * 2)) & 3) {
            case 0: {
                BYTE b = 0;
                ar >> b;
                break;
            }
            case 1: {
                WORD w = 0;
                ar >> w;
                break;
            }
            case 2: {
                DWORD d = 0;
                ar >> d;
                break;
            }
            default: {
                CString s(L"old");
                ar >> s;
                if (ar.IsBroken() && !s.IsEmpty()) __builtin_trap();  // a failed load leaves the text empty
                if (!ar.IsBroken()) roundTrip(s);
                break;
            }
        }
    }
    return 0;
}
