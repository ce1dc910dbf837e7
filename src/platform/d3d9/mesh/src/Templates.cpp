// The built-in template sets: the standard retained-mode templates and the
// D3DX mesh extensions the hierarchy loader knows.
#include <cstring>

#include "XData.h"

namespace dova::d3dx {

namespace {

// A complete text-form .X file, header included. Templates used as member types stand before their
// users, such as Vector before Mesh, and a count member stands before the array it sizes. "[...]"
// leaves a template open to any child, a bracketed list restricts the children, and no brackets
// means none are declared. The string pieces join without separators, so each line break needs its
// own \n.
const char kStandard[] =
    "xof 0302txt 0064\n"
    "template Header {\n <3D82AB43-62DA-11cf-AB39-0020AF71E433>\n WORD major;\n WORD minor;\n DWORD "
    "flags;\n}\n"
    "template Vector {\n <3D82AB5E-62DA-11cf-AB39-0020AF71E433>\n FLOAT x;\n FLOAT y;\n FLOAT z;\n}\n"
    "template Coords2d {\n <F6F23F44-7686-11cf-8F52-0040333594A3>\n FLOAT u;\n FLOAT v;\n}\n"
    "template Matrix4x4 {\n <F6F23F45-7686-11cf-8F52-0040333594A3>\n array FLOAT matrix[16];\n}\n"
    "template ColorRGBA {\n <35FF44E0-6C7C-11cf-8F52-0040333594A3>\n FLOAT red;\n FLOAT green;\n FLOAT "
    "blue;\n "
    "FLOAT alpha;\n}\n"
    "template ColorRGB {\n <D3E16E81-7835-11cf-8F52-0040333594A3>\n FLOAT red;\n FLOAT green;\n FLOAT "
    "blue;\n}\n"
    "template IndexedColor {\n <1630B820-7842-11cf-8F52-0040333594A3>\n DWORD index;\n ColorRGBA "
    "indexColor;\n}\n"
    "template Boolean {\n <4885AE61-78E8-11cf-8F52-0040333594A3>\n WORD truefalse;\n}\n"
    "template Boolean2d {\n <4885AE63-78E8-11cf-8F52-0040333594A3>\n Boolean u;\n Boolean v;\n}\n"
    "template MaterialWrap {\n <4885AE60-78E8-11cf-8F52-0040333594A3>\n Boolean u;\n Boolean v;\n}\n"
    "template TextureFilename {\n <A42790E1-7810-11cf-8F52-0040333594A3>\n STRING filename;\n}\n"
    "template Material {\n <3D82AB4D-62DA-11cf-AB39-0020AF71E433>\n ColorRGBA faceColor;\n FLOAT power;\n "
    "ColorRGB specularColor;\n ColorRGB emissiveColor;\n [...]\n}\n"
    "template MeshFace {\n <3D82AB5F-62DA-11cf-AB39-0020AF71E433>\n DWORD nFaceVertexIndices;\n "
    "array DWORD faceVertexIndices[nFaceVertexIndices];\n}\n"
    "template MeshFaceWraps {\n <4885AE62-78E8-11cf-8F52-0040333594A3>\n DWORD nFaceWrapValues;\n "
    "array Boolean2d faceWrapValues[nFaceWrapValues];\n}\n"
    "template MeshTextureCoords {\n <F6F23F40-7686-11cf-8F52-0040333594A3>\n DWORD nTextureCoords;\n "
    "array Coords2d textureCoords[nTextureCoords];\n}\n"
    "template MeshMaterialList {\n <F6F23F42-7686-11cf-8F52-0040333594A3>\n DWORD nMaterials;\n DWORD "
    "nFaceIndexes;\n "
    "array DWORD faceIndexes[nFaceIndexes];\n [Material <3D82AB4D-62DA-11cf-AB39-0020AF71E433>]\n}\n"
    "template MeshNormals {\n <F6F23F43-7686-11cf-8F52-0040333594A3>\n DWORD nNormals;\n array Vector "
    "normals[nNormals];\n "
    "DWORD nFaceNormals;\n array MeshFace faceNormals[nFaceNormals];\n}\n"
    "template MeshVertexColors {\n <1630B821-7842-11cf-8F52-0040333594A3>\n DWORD nVertexColors;\n "
    "array IndexedColor vertexColors[nVertexColors];\n}\n"
    "template Mesh {\n <3D82AB44-62DA-11cf-AB39-0020AF71E433>\n DWORD nVertices;\n array Vector "
    "vertices[nVertices];\n "
    "DWORD nFaces;\n array MeshFace faces[nFaces];\n [...]\n}\n"
    "template FrameTransformMatrix {\n <F6F23F41-7686-11cf-8F52-0040333594A3>\n Matrix4x4 frameMatrix;\n}\n"
    "template Frame {\n <3D82AB46-62DA-11cf-AB39-0020AF71E433>\n [...]\n}\n"
    "template FloatKeys {\n <10DD46A9-775B-11cf-8F52-0040333594A3>\n DWORD nValues;\n array FLOAT "
    "values[nValues];\n}\n"
    "template TimedFloatKeys {\n <F406B180-7B3B-11cf-8F52-0040333594A3>\n DWORD time;\n FloatKeys "
    "tfkeys;\n}\n"
    "template AnimationKey {\n <10DD46A8-775B-11cf-8F52-0040333594A3>\n DWORD keyType;\n DWORD nKeys;\n "
    "array TimedFloatKeys keys[nKeys];\n}\n"
    "template AnimationOptions {\n <E2BF56C0-840F-11cf-8F52-0040333594A3>\n DWORD openclosed;\n "
    "DWORD positionquality;\n}\n"
    "template Animation {\n <3D82AB4F-62DA-11cf-AB39-0020AF71E433>\n [...]\n}\n"
    "template AnimationSet {\n <3D82AB50-62DA-11cf-AB39-0020AF71E433>\n [Animation "
    "<3D82AB4F-62DA-11cf-AB39-0020AF71E433>]\n}\n"
    "template InlineData {\n <3A23EEA0-94B1-11d0-AB39-0020AF71E433>\n [BINARY]\n}\n"
    "template Url {\n <3A23EEA1-94B1-11d0-AB39-0020AF71E433>\n DWORD nUrls;\n array STRING urls[nUrls];\n}\n"
    "template ProgressiveMesh {\n <8A63C360-997D-11d0-941C-0080C80CFA7B>\n [Url "
    "<3A23EEA1-94B1-11d0-AB39-0020AF71E433>, "
    "InlineData <3A23EEA0-94B1-11d0-AB39-0020AF71E433>]\n}\n"
    "template Guid {\n <A42790E0-7810-11cf-8F52-0040333594A3>\n DWORD data1;\n WORD data2;\n WORD data3;\n "
    "array UCHAR data4[8];\n}\n"
    "template StringProperty {\n <7F0F21E0-BFE1-11d1-82C0-00A0C9697271>\n STRING key;\n STRING value;\n}\n"
    "template PropertyBag {\n <7F0F21E1-BFE1-11d1-82C0-00A0C9697271>\n "
    "[StringProperty <7F0F21E0-BFE1-11d1-82C0-00A0C9697271>]\n}\n"
    "template ExternalVisual {\n <98116AA0-BDBA-11d1-82C0-00A0C9697271>\n Guid guidExternalVisual;\n "
    "[...]\n}\n"
    "template RightHanded {\n <7F5D5EA0-D53A-11d1-82C0-00A0C9697271>\n DWORD bRightHanded;\n}\n";

// Vertex declarations that exporters store beside the mesh; read so such files load.
const char kLoaderExtra[] =
    "xof 0303txt 0032\n"
    "template VertexElement {\n <F752461C-1E23-48f6-B9F8-8350850F336F>\n DWORD Type;\n DWORD Method;\n DWORD "
    "Usage;\n "
    "DWORD UsageIndex;\n}\n"
    "template DeclData {\n <BF22E553-292C-4781-9FEA-62BD554BDD93>\n DWORD nElements;\n "
    "array VertexElement Elements[nElements];\n DWORD nDWords;\n array DWORD data[nDWords];\n}\n";

// The two macros have to expand to string literals, which the compiler joins into one text.
const char kExtensions[] = XSKINEXP_TEMPLATES XEXTENSIONS_TEMPLATES;

// Adds to whatever the set already holds, so several texts can build one set. The parser's result
// and message are not passed on: after changing a text, confirm that its templates really appear
// in the set, because a parse error gives no other sign here.
void addText(XTemplateSet& set, const char* text) {
    std::string err;
    parseTemplatesInto(reinterpret_cast<const uint8_t*>(text), std::strlen(text), set, err);
}

}  // namespace

// The text has static storage and ends in a null character; callers must not free it.
const char* standardTemplateText() {
    return kStandard;
}

// Parsed on the first call and kept for the rest of the program, so references to it stay good.
// The language guarantees that threads arriving together run the initialiser once.
const XTemplateSet& standardTemplateSet() {
    // The lambda fills a local set and returns it, which lets the shared one be const from the
    // start.
    static const XTemplateSet set = [] {
        XTemplateSet s;
        addText(s, kStandard);
        return s;
    }();
    return set;
}

// Holds the standard templates plus the extensions and vertex declarations. It is kept apart from
// standardTemplateSet() because standardBlock() writes out everything in that set, and additions
// there would change the exported block.
const XTemplateSet& loaderTemplateSet() {
    static const XTemplateSet set = [] {
        XTemplateSet s;
        // The standard text goes in first, so the later texts are parsed into a set that already
        // has the basic templates.
        addText(s, kStandard);
        addText(s, kExtensions);
        addText(s, kLoaderExtra);
        return s;
    }();
    return set;
}

namespace {
// Re-encodes the parsed standard set in binary form. One cached block serves both accessors below,
// so the pointer and the size always describe the same bytes.
const std::vector<uint8_t>& standardBlock() {
    static const std::vector<uint8_t> block = [] {
        // The header is exactly 16 characters: 4 each for the magic, version, format and float
        // size. The copy stops at 16 to leave out the literal's terminating null, which would
        // shift every token after it.
        static const char header[] = "xof 0302bin 0064";
        std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(header),
                                 reinterpret_cast<const uint8_t*>(header) + 16);
        const XTemplateSet& s = standardTemplateSet();
        // Writes the templates in the sequence order() gives. The result of find() is dereferenced
        // unchecked, which relies on each name in order() being present in the same set.
        for (const std::string& n : s.order()) writeTemplate(out, XOutFormat::Binary, *s.find(n));
        return out;
    }();
    return block;
}
}  // namespace

// The bytes belong to the static block and stay put until the program ends. They are binary with
// no terminator, so they must be read together with standardTemplatesSize().
const unsigned char* standardTemplates() {
    return standardBlock().data();
}

// Counts the 16 header bytes as well as the templates.
DWORD standardTemplatesSize() {
    return DWORD(standardBlock().size());
}

}  // namespace dova::d3dx
