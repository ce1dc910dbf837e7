// Our DirectX file interface: registering templates, enumerating the top-level
// data objects of a .X file (text, binary or compressed) and saving data objects
// and templates into a new .X file, binary by default.
#pragma once
#include "d3d9/d3d9.h"

#ifndef GUID_DEFINED
#define GUID_DEFINED
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
#endif
typedef const GUID& REFGUID;

typedef DWORD DXFILEFORMAT;
#define DXFILEFORMAT_BINARY 0
#define DXFILEFORMAT_TEXT 1
#define DXFILEFORMAT_COMPRESSED 2

typedef DWORD DXFILELOADOPTIONS;
#define DXFILELOAD_FROMFILE 0x00L
#define DXFILELOAD_FROMMEMORY 0x02L

struct DXFILELOADMEMORY {
    LPVOID lpMemory;
    DWORD dSize;
};

#define DXFILEERR_BADOBJECT MAKE_D3DHRESULT(850)
#define DXFILEERR_BADVALUE MAKE_D3DHRESULT(851)
#define DXFILEERR_BADTYPE MAKE_D3DHRESULT(852)
#define DXFILEERR_BADALLOC MAKE_D3DHRESULT(854)
#define DXFILEERR_NOTFOUND MAKE_D3DHRESULT(855)
#define DXFILEERR_FILENOTFOUND MAKE_D3DHRESULT(857)
#define DXFILEERR_BADFILETYPE MAKE_D3DHRESULT(861)
#define DXFILEERR_BADFILEVERSION MAKE_D3DHRESULT(862)
#define DXFILEERR_BADFILEFLOATSIZE MAKE_D3DHRESULT(863)
#define DXFILEERR_BADFILECOMPRESSIONTYPE MAKE_D3DHRESULT(864)
#define DXFILEERR_BADFILE MAKE_D3DHRESULT(865)
#define DXFILEERR_PARSEERROR MAKE_D3DHRESULT(866)
#define DXFILEERR_NOTEMPLATE MAKE_D3DHRESULT(867)
#define DXFILEERR_BADARRAYSIZE MAKE_D3DHRESULT(868)
#define DXFILEERR_BADDATAREFERENCE MAKE_D3DHRESULT(869)
#define DXFILEERR_INTERNALERROR MAKE_D3DHRESULT(870)
#define DXFILEERR_NOMOREOBJECTS MAKE_D3DHRESULT(871)

struct IDirectXFileObject : IUnknown {
    // Copies the name with its terminating zero; *bufferLength is the size needed (0 for no name
    // gives 1). DXFILEERR_BADVALUE when the buffer is too small.
    virtual HRESULT GetName(LPSTR name, DWORD* bufferLength) = 0;
    virtual HRESULT GetId(GUID* id) = 0;
};

struct IDirectXFileData : IDirectXFileObject {
    virtual HRESULT GetType(const GUID** type) = 0;
    // Child objects in file order: IDirectXFileData or IDirectXFileDataReference (tell them
    // apart with isReference below); DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextObject(IDirectXFileObject** child) = 0;
};

struct IDirectXFileDataReference : IDirectXFileObject {
    virtual HRESULT Resolve(IDirectXFileData** data) = 0;
};

struct IDirectXFileEnumObject : IUnknown {
    virtual HRESULT GetNextDataObject(IDirectXFileData** data) = 0;
};

struct IDirectXFileSaveObject : IUnknown {
    // Writes the definitions of the registered templates with these ids.
    virtual HRESULT SaveTemplates(DWORD count, const GUID** templateIds) = 0;
    // Writes the object with its children and references.
    virtual HRESULT SaveData(IDirectXFileData* data) = 0;
};

struct IDirectXFile : IUnknown {
    // The whole file is read here: a missing or malformed file fails at once.
    virtual HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options,
                                     IDirectXFileEnumObject** enumObj) = 0;
    // The file is written when the save object is released (to a temporary file that then
    // replaces the destination).
    virtual HRESULT CreateSaveObject(LPCSTR fileName, DXFILEFORMAT format,
                                     IDirectXFileSaveObject** saveObj) = 0;
    virtual HRESULT RegisterTemplates(LPVOID data, DWORD size) = 0;
};

HRESULT DirectXFileCreate(IDirectXFile** directXFile);

namespace dova::d3dx {

// True when obj (from GetNextObject) is a data reference rather than a data object.
bool isReference(IDirectXFileObject* obj);

// The standard retained-mode templates (Header ... RightHanded) in the binary template encoding.
const unsigned char* standardTemplates();
DWORD standardTemplatesSize();

}  // namespace dova::d3dx

#define D3DRM_XTEMPLATES (dova::d3dx::standardTemplates())
#define D3DRM_XTEMPLATE_BYTES (dova::d3dx::standardTemplatesSize())

// The D3DX mesh extension templates (XSkinMeshHeader ... PatchMesh9, then EffectFloats ...
// AnimTicksPerSecond) as text; XSKINEXP_TEMPLATES carries the file header, so the two
// literals written one after the other form one registrable text.
#define XSKINEXP_TEMPLATES                                                                                  \
    "xof 0303txt 0032\n"                                                                                    \
    "template XSkinMeshHeader {\n <3CF169CE-FF7C-44ab-93C0-F78F62D172E2>\n WORD "                           \
    "nMaxSkinWeightsPerVertex;\n WORD nMaxSkinWeightsPerFace;\n WORD nBones;\n}\n\n"                        \
    "template VertexDuplicationIndices {\n <B8D65549-D7C9-4995-89CF-53A9A8B031E3>\n DWORD nIndices;\n "     \
    "DWORD nOriginalVertices;\n array DWORD indices[nIndices];\n}\n\n"                                      \
    "template FaceAdjacency {\n <A64C844A-E282-4756-8B80-250CDE04398C>\n DWORD nIndices;\n array DWORD "    \
    "indices[nIndices];\n}\n\n"                                                                             \
    "template SkinWeights {\n <6F0D123B-BAD2-4167-A0D0-80224F25FABB>\n STRING transformNodeName;\n DWORD "  \
    "nWeights;\n array DWORD vertexIndices[nWeights];\n array FLOAT weights[nWeights];\n Matrix4x4 "        \
    "matrixOffset;\n}\n\n"                                                                                  \
    "template Patch {\n <A3EB5D44-FC22-429D-9AFB-3221CB9719A6>\n DWORD nControlIndices;\n array DWORD "     \
    "controlIndices[nControlIndices];\n}\n\n"                                                               \
    "template PatchMesh {\n <D02C95CC-EDBA-4305-9B5D-1820D7704BDD>\n DWORD nVertices;\n array Vector "      \
    "vertices[nVertices];\n DWORD nPatches;\n array Patch patches[nPatches];\n [...]\n}\n\n"                \
    "template PatchMesh9 {\n <B9EC94E1-B9A6-4251-BA18-94893F02C0EA>\n DWORD Type;\n DWORD Degree;\n DWORD " \
    "Basis;\n DWORD nVertices;\n array Vector vertices[nVertices];\n DWORD nPatches;\n array Patch "        \
    "patches[nPatches];\n [...]\n}\n\n"

#define XEXTENSIONS_TEMPLATES                                                                             \
    "template EffectFloats {\n <F1CFE2B3-0DE3-4e28-AFA1-155A750A282D>\n DWORD nFloats;\n array FLOAT "    \
    "Floats[nFloats];\n}\n\n"                                                                             \
    "template EffectString {\n <D55B097E-BDB6-4c52-B03D-6051C89D0E42>\n STRING Value;\n}\n\n"             \
    "template EffectDWord {\n <622C0ED0-956E-4da9-908A-2AF94F3CE716>\n DWORD Value;\n}\n\n"               \
    "template EffectParamFloats {\n <3014B9A0-62F5-478c-9B86-E4AC9F4E418B>\n STRING ParamName;\n DWORD "  \
    "nFloats;\n array FLOAT Floats[nFloats];\n}\n\n"                                                      \
    "template EffectParamString {\n <1DBC4C88-94C1-46ee-9076-2C28818C9481>\n STRING ParamName;\n STRING " \
    "Value;\n}\n\n"                                                                                       \
    "template EffectParamDWord {\n <E13963BC-AE51-4c5d-B00F-CFA3A9D97CE5>\n STRING ParamName;\n DWORD "   \
    "Value;\n}\n\n"                                                                                       \
    "template EffectInstance {\n <E331F7E4-0559-4cc2-8E99-1CEC1657928F>\n STRING EffectFilename;\n "      \
    "[...]\n}\n\n"                                                                                        \
    "template AnimTicksPerSecond {\n <9E415A43-7BA6-4a73-8743-B73D47E88476>\n DWORD "                     \
    "AnimTicksPerSecond;\n}\n"
