// ID3DXEffect: reads an effect text's declarations (parameters with semantics
// and defaults, textures, samplers, techniques and passes) and runs a pass as
// native code: the pass's vertex program name selects a program of the device.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Objects.h"
#include "d3d9/RefCounted.h"
#include "d3d9/d3dx9.h"

// The effect text is linked into the program as bytes with a separate length.
// D3DXCreateEffectFromResourceA hands it out under resource number 102.
extern const unsigned char d3d9_effect_102[];
extern const unsigned long d3d9_effect_102_size;

using namespace dova::d3d9impl;

namespace {

// ---- tokens ----
struct Token {
    // The kind matters beside the text: a String token can hold "{" or ";" as its content, and
    // Parser::is refuses strings so that they do not count as punctuation.
    enum Kind { Ident, Number, Punct, String, End } kind;
    std::string text;
};

// Cuts the text into tokens and drops white space, comments and preprocessor lines. Punctuation
// comes out one character at a time, so a minus sign is a token of its own and parseInit has to
// join it to the number after it.
std::vector<Token> tokenize(const std::string& src) {
    std::vector<Token> out;
    size_t i = 0, n = src.size();
    while (i < n) {
        char c = src[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            size_t e = src.find("*/", i + 2);
            // A comment that is not closed swallows the rest of the text instead of failing.
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '#') {  // preprocessor lines are not part of the declarations
            while (i < n && src[i] != '\n') ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t s = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '_')) ++i;
            out.push_back({Token::Ident, src.substr(s, i - s)});
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(src[i + 1])))) {
            size_t s = i;
            // A sign belongs to the number only right after an e, so 1.5e-3f is one token while
            // 1-2 becomes three. A trailing f stays in the text and is removed by parseInit.
            while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '.' ||
                             ((src[i] == '-' || src[i] == '+') && (src[i - 1] == 'e' || src[i - 1] == 'E'))))
                ++i;
            out.push_back({Token::Number, src.substr(s, i - s)});
        } else if (c == '"') {
            size_t s = ++i;
            while (i < n && src[i] != '"') ++i;
            out.push_back({Token::String, src.substr(s, i - s)});
            if (i < n) ++i;
        } else {
            out.push_back({Token::Punct, std::string(1, c)});
            ++i;
        }
    }
    // The End token closes the list, even for empty input. Parser::peek depends on this, since it
    // clamps to the last token and needs at least one.
    out.push_back({Token::End, ""});
    return out;
}

// One effect parameter with its current value. Numbers of any type, including int and bool, are
// kept as floats in a fixed block of 16, enough for a 4x4 matrix. The texture pointer holds a
// reference, which EffectImpl takes in SetTexture and gives back in its destructor.
struct Param {
    std::string name, semantic;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1, cols = 1;
    float value[16] = {};
    IDirect3DBaseTexture9* texture = nullptr;
};

// The program fields hold the function named after compile and its profile, or stay empty.
// BeginPass decides from these names whether it can run the pass.
struct Pass {
    std::string name, vertexProgram, pixelProgram;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

// Recursive descent over the token list with a single position. parse() walks the top level,
// parseTechnique() and parseInit() read their parts, and the skip methods pass over what native
// code replaces, such as function bodies and sampler states. The position does not move beyond the
// End token, so a loop that waits for a closing token must also test for End or fail on it.
class Parser {
public:
    explicit Parser(std::vector<Token> t) : m_t(std::move(t)) {}
    bool parse(std::vector<std::unique_ptr<Param>>& params, std::vector<std::unique_ptr<Technique>>& techs,
               std::string& error);

private:
    const Token& peek(size_t k = 0) const { return m_t[std::min(m_pos + k, m_t.size() - 1)]; }
    bool is(const char* p, size_t k = 0) const { return peek(k).text == p && peek(k).kind != Token::String; }
    void next() {
        if (m_pos < m_t.size() - 1) ++m_pos;
    }
    // Consumes the token only on a match; on a mismatch the position stays, so the caller can
    // still report what stands there.
    bool expect(const char* p) {
        if (!is(p)) return false;
        next();
        return true;
    }
    void skipBlock();  // at '{': skips to after the matching '}'
    void skipTo(const char* p);
    bool parseInit(Param& prm);
    bool parseTechnique(Technique& t, std::string& error);

    std::vector<Token> m_t;
    size_t m_pos = 0;
};

void Parser::skipBlock() {
    int depth = 0;
    // The body runs before the test, so the opening brace raises depth to 1 before it is compared
    // with 0. For { a { b } c } the depth goes 1, 2, 1, 0, and the position ends behind the last
    // brace.
    do {
        if (is("{")) ++depth;
        if (is("}")) --depth;
        next();
    } while (depth > 0 && peek().kind != Token::End);
}

// Moves past the next p at the current brace level. Blocks are jumped as a whole, so for struct V
// { float4 p; }; the semicolon inside the braces is not taken for the end.
void Parser::skipTo(const char* p) {
    while (peek().kind != Token::End && !is(p)) {
        if (is("{"))
            skipBlock();
        else
            next();
    }
    next();
}

// Fills in class, type and shape for a known type name and otherwise leaves p as it was. The
// caller does not fail at once on false, because a function may return a type that is not in the
// table.
bool parseTypeName(const std::string& t, Param& p) {
    static const struct {
        const char* name;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, cols;
    } types[] = {
        {"float", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1},
        {"float2", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2},
        {"float3", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3},
        {"float4", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4},
        {"float3x3", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 3, 3},
        {"float4x3", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3},
        {"float4x4", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4},
        {"matrix", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4},
        {"int", D3DXPC_SCALAR, D3DXPT_INT, 1, 1},
        {"bool", D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1},
        {"texture", D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1},
        {"texture2D", D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1},
        {"sampler", D3DXPC_OBJECT, D3DXPT_SAMPLER, 1, 1},
        {"sampler2D", D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1},
    };
    for (auto& ty : types)
        if (t == ty.name) {
            p.cls = ty.cls;
            p.type = ty.type;
            p.rows = ty.rows;
            p.cols = ty.cols;
            return true;
        }
    return false;
}

bool Parser::parseInit(Param& prm) {
    // number, { n, n, ... } or floatN( n, ... ); a leading minus is allowed on each.
    std::vector<float> vals;
    auto number = [&]() -> bool {
        bool neg = false;
        if (is("-")) {
            neg = true;
            next();
        }
        if (peek().kind != Token::Number) return false;
        std::string s = peek().text;
        // strtof gets the bare number, so 0.5f is read as 0.5.
        if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) s.pop_back();
        float v = std::strtof(s.c_str(), nullptr);
        vals.push_back(neg ? -v : v);
        next();
        return true;
    };
    // In the form float4(1, 0, 0, 1) the type name and the bracket are both stepped over; with a
    // brace there is just one token to pass. The closing token is chosen to match.
    if (is("{") || (peek().kind == Token::Ident && is("(", 1))) {
        const char* close = is("{") ? "}" : ")";
        if (!is("{")) next();
        next();
        while (!is(close)) {
            // A nested brace or the end of the text is not a number, so both end the loop with a
            // failure and it cannot run on forever.
            if (!number()) return false;
            if (is(",")) next();
        }
        next();
    } else if (peek().text == "true" || peek().text == "false") {
        vals.push_back(peek().text == "true" ? 1.0f : 0.0f);
        next();
    } else if (!number()) {
        return false;
    }
    // Values beyond the sixteenth are dropped, and positions without a value keep the zero they
    // started with. For { 1, 0.5f, -2 } the block begins 1, 0.5, -2, 0.
    for (size_t i = 0; i < vals.size() && i < 16; ++i) prm.value[i] = vals[i];
    return true;
}

// Expects the position at the technique keyword and leaves it behind the closing brace.
// Annotations in angle brackets are skipped, and on failure the message names the technique or
// pass concerned.
bool Parser::parseTechnique(Technique& t, std::string& error) {
    next();  // technique
    if (peek().kind != Token::Ident) {
        error = "technique without a name";
        return false;
    }
    t.name = peek().text;
    next();
    if (is("<")) skipTo(">");
    if (!expect("{")) {
        error = "technique " + t.name + ": '{' expected";
        return false;
    }
    while (!is("}")) {
        if (peek().kind == Token::End) {
            error = "technique " + t.name + " not closed";
            return false;
        }
        if (peek().text != "pass") {
            error = "technique " + t.name + ": pass expected";
            return false;
        }
        next();
        Pass p;
        if (peek().kind == Token::Ident) {
            p.name = peek().text;
            next();
        }
        if (is("<")) skipTo(">");
        if (!expect("{")) {
            error = "pass " + p.name + ": '{' expected";
            return false;
        }
        while (!is("}")) {
            if (peek().kind == Token::End) {
                error = "pass " + p.name + " not closed";
                return false;
            }
            std::string state = peek().text;
            // The state name is passed before the equals sign is checked, which is why it was
            // saved first: the message below still needs it.
            next();
            if (!expect("=")) {
                error = "pass " + p.name + ": '=' expected after " + state;
                return false;
            }
            std::string program;
            // For VertexShader = compile vs_1_1 VertScene(); the keyword and the profile are
            // stepped over and VertScene is kept. Other values leave program empty, and skipTo
            // drops them up to the semicolon.
            if (peek().text == "compile") {
                next();
                next();  // profile
                program = peek().text;
            }
            skipTo(";");
            // Just these two states are recorded; other render states in a pass are read past and
            // have no effect when it runs.
            if (state == "VertexShader") p.vertexProgram = program;
            if (state == "PixelShader") p.pixelProgram = program;
        }
        next();
        t.passes.push_back(p);
    }
    next();
    return true;
}

bool Parser::parse(std::vector<std::unique_ptr<Param>>& params,
                   std::vector<std::unique_ptr<Technique>>& techs, std::string& error) {
    while (peek().kind != Token::End) {
        if (peek().text == "technique" || peek().text == "technique10") {
            auto t = std::make_unique<Technique>();
            if (!parseTechnique(*t, error)) return false;
            techs.push_back(std::move(t));
            continue;
        }
        if (peek().text == "struct") {
            skipTo(";");
            continue;
        }
        // Storage words in front of a declaration.
        while (peek().text == "uniform" || peek().text == "static" || peek().text == "const" ||
               peek().text == "shared" || peek().text == "extern")
            next();
        Param p;
        std::string typeName = peek().text;
        // An unknown type is remembered here and reported at the end of the declaration. By then
        // functions have been skipped, so a return type such as void or a struct name does not
        // stop the parse.
        bool known = parseTypeName(typeName, p);
        next();
        if (peek().kind != Token::Ident) {
            error = "declaration expected near '" + typeName + "'";
            return false;
        }
        p.name = peek().text;
        next();
        if (is("(")) {  // a function: its body runs as native code, so it is skipped
            // The first loop after the parameter list passes a semantic on the return value, as in
            // ) : COLOR, until the body opens.
            skipTo(")");
            while (!is("{") && peek().kind != Token::End) next();
            skipBlock();
            continue;
        }
        if (is(":")) {
            next();
            p.semantic = peek().text;
            next();
        }
        if (is("<")) skipTo(">");
        if (is("=")) {
            next();
            // A sampler's state block is accepted but not stored; the sampler itself remains as a
            // parameter without settings.
            if (peek().text == "sampler_state") {
                next();
                skipBlock();
            } else if (!parseInit(p)) {
                error = "bad initial value of " + p.name;
                return false;
            }
        }
        if (!expect(";")) {
            error = "';' expected after " + p.name;
            return false;
        }
        if (!known) {
            error = "unknown type " + typeName + " of " + p.name;
            return false;
        }
        // Each parameter gets its own heap object so that its address, and that of its name, stays
        // the same when the vector grows or is moved. EffectImpl gives out those name pointers as
        // handles.
        params.push_back(std::make_unique<Param>(p));
    }
    return true;
}

// ---- the effect ----
class EffectImpl final : public dova::d3d9::RefCounted<ID3DXEffect> {
public:
    EffectImpl(IDirect3DDevice9* device, std::vector<std::unique_ptr<Param>> params,
               std::vector<std::unique_ptr<Technique>> techs)
        : m_device(device), m_params(std::move(params)), m_techs(std::move(techs)) {
        // The effect keeps the device alive through its own reference. The destructor gives it
        // back last, after the state block and the textures.
        m_device->AddRef();
        // The first technique in the text is current until SetTechnique picks another.
        m_current = m_techs.empty() ? nullptr : m_techs[0].get();
    }
    ~EffectImpl() override {
        if (m_saved) m_saved->Release();
        for (auto& p : m_params)
            if (p->texture) p->texture->Release();
        m_device->Release();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = {"dova_d3d9", UINT(m_params.size()), UINT(m_techs.size()), 0};
        return D3D_OK;
    }
    // The strings in the description point into the effect and must not be freed by the caller.
    // The size counts four bytes per value, so a float4x3 reports 4 * 3 * 4 = 48, while objects
    // report the size of a pointer.
    HRESULT GetParameterDesc(D3DXHANDLE h, D3DXPARAMETER_DESC* desc) override {
        Param* p = param(h);
        if (!p || !desc) return D3DERR_INVALIDCALL;
        *desc = {p->name.c_str(),
                 p->semantic.empty() ? nullptr : p->semantic.c_str(),
                 p->cls,
                 p->type,
                 p->rows,
                 p->cols,
                 0,
                 0,
                 0,
                 0,
                 p->cls == D3DXPC_OBJECT ? UINT(sizeof(void*)) : p->rows * p->cols * 4};
        return D3D_OK;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE h, D3DXTECHNIQUE_DESC* desc) override {
        Technique* t = technique(h);
        if (!t || !desc) return D3DERR_INVALIDCALL;
        *desc = {t->name.c_str(), UINT(t->passes.size()), 0};
        return D3D_OK;
    }
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
        // There are no nested parameters, so a lookup below a parent finds nothing.
        if (parent || index >= m_params.size()) return nullptr;
        return m_params[index]->name.c_str();
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        if (parent || !name) return nullptr;
        for (auto& p : m_params)
            if (p->name == name) return p->name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
        if (parent || !semantic) return nullptr;
        // Semantics match without regard to case, unlike names, and parameters without a semantic
        // are passed over. If several share one, the first declared wins.
        for (auto& p : m_params)
            if (!p->semantic.empty() && strcasecmp(p->semantic.c_str(), semantic) == 0)
                return p->name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetTechnique(UINT index) override {
        return index < m_techs.size() ? m_techs[index]->name.c_str() : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        if (!name) return nullptr;
        for (auto& t : m_techs)
            if (t->name == name) return t->name.c_str();
        return nullptr;
    }
    D3DXHANDLE GetPass(D3DXHANDLE h, UINT index) override {
        Technique* t = technique(h);
        if (!t || index >= t->passes.size()) return nullptr;
        return t->passes[index].name.c_str();
    }
    HRESULT SetFloat(D3DXHANDLE h, float value) override {
        Param* p = param(h);
        if (!p || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        p->value[0] = value;
        return D3D_OK;
    }
    HRESULT GetFloat(D3DXHANDLE h, float* value) override {
        Param* p = param(h);
        if (!p || !value || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        *value = p->value[0];
        return D3D_OK;
    }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
        Param* p = param(h);
        if (!p || !v || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        // Copies four floats whatever shape was declared. The block has room for 16, so this stays
        // inside it even for a single float.
        std::memcpy(p->value, &v->x, 16);
        return D3D_OK;
    }
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override {
        Param* p = param(h);
        if (!p || !v || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        std::memcpy(&v->x, p->value, 16);
        return D3D_OK;
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override {
        Param* p = param(h);
        if (!p || !m || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        std::memcpy(p->value, m->m, 64);
        return D3D_OK;
    }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override {
        Param* p = param(h);
        if (!p || !m || p->cls == D3DXPC_OBJECT) return D3DERR_INVALIDCALL;
        std::memcpy(m->m, p->value, 64);
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override {
        Param* p = param(h);
        if (!p || p->type != D3DXPT_TEXTURE) return D3DERR_INVALIDCALL;
        // The new texture is referenced before the old one is released. If both are the same
        // object, the other order could destroy it in between. A null texture clears the
        // parameter.
        if (texture) texture->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = texture;
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override {
        Param* p = param(h);
        if (!p || !texture || p->type != D3DXPT_TEXTURE) return D3DERR_INVALIDCALL;
        *texture = p->texture;
        // The caller receives a reference of its own and has to release it.
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTechnique(D3DXHANDLE h) override {
        Technique* t = technique(h);
        if (!t) return D3DERR_INVALIDCALL;
        m_current = t;
        return D3D_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override { return m_current ? m_current->name.c_str() : nullptr; }

    // Opens the effect for the current technique and reports its number of passes. A second Begin
    // without End is refused, since it would overwrite the saved state.
    HRESULT Begin(UINT* passes, DWORD flags) override {
        if (!m_current || m_begun) return D3DERR_INVALIDCALL;
        if (!(flags & D3DXFX_DONOTSAVESTATE)) {
            // A device that cannot make the state block does not stop the effect; End then has
            // nothing to restore.
            if (FAILED(m_device->CreateStateBlock(D3DSBT_ALL, &m_saved))) m_saved = nullptr;
        }
        m_begun = true;
        if (passes) *passes = UINT(m_current->passes.size());
        return D3D_OK;
    }
    HRESULT BeginPass(UINT pass) override {
        // One pass may be open at a time, and its number must exist in the current technique.
        if (!m_begun || m_pass >= 0 || pass >= m_current->passes.size()) return D3DERR_INVALIDCALL;
        const Pass& p = m_current->passes[pass];
        // Our native programs: the scene vertex program, with no pixel program.
        if (p.vertexProgram != "VertScene" || !p.pixelProgram.empty()) return E_NOTIMPL;
        // The pass number is set first because CommitChanges refuses to work while no pass is
        // open.
        m_pass = int(pass);
        return CommitChanges();
    }
    // Builds the program afresh from the current parameter values and hands it to the device.
    // Values set after BeginPass therefore reach the device after another call of this method.
    HRESULT CommitChanges() override {
        if (m_pass < 0) return D3DERR_INVALIDCALL;
        EffectVertexProgram prog;
        prog.active = true;
        // These names must match the effect text exactly. A parameter the text does not declare
        // leaves that field at its default, without an error.
        copy("g_mWorld", &prog.world, 64);
        copy("g_mViewProj", &prog.viewProj, 64);
        copy("lhtDir", prog.lightDir, 16);
        copy("MaterialAmbient", prog.materialAmbient, 16);
        copy("MaterialDiffuse", prog.materialDiffuse, 16);
        asDevice(m_device)->setEffectProgram(prog);
        return D3D_OK;
    }
    HRESULT EndPass() override {
        if (m_pass < 0) return D3DERR_INVALIDCALL;
        // Handing over a default program takes the place of the one set for the pass, so later
        // draws do not go on using its matrices and material.
        asDevice(m_device)->setEffectProgram(EffectVertexProgram{});
        m_pass = -1;
        return D3D_OK;
    }
    HRESULT End() override {
        if (!m_begun) return D3DERR_INVALIDCALL;
        // A pass left open is closed first, so its program is gone before the saved state is
        // applied.
        if (m_pass >= 0) EndPass();
        if (m_saved) {
            m_saved->Apply();
            m_saved->Release();
            m_saved = nullptr;
        }
        m_begun = false;
        return D3D_OK;
    }
    // Ends a running pass and drops the saved state without applying it, unlike End. Direct3D 9
    // requires state blocks to be released before the device can be reset.
    HRESULT OnLostDevice() override {
        if (m_pass >= 0) EndPass();
        if (m_saved) {
            m_saved->Release();
            m_saved = nullptr;
        }
        m_begun = false;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    // A handle may be a pointer given out earlier or a plain name from the caller. Pointer
    // identity is tried over the whole list first, so a real handle finds its own parameter even
    // if another has the same name; the text is compared after that.
    Param* param(D3DXHANDLE h) {
        if (!h) return nullptr;
        for (auto& p : m_params)
            if (p->name.c_str() == h) return p.get();
        for (auto& p : m_params)
            if (p->name == h) return p.get();
        return nullptr;
    }
    Technique* technique(D3DXHANDLE h) {
        if (!h) return nullptr;
        for (auto& t : m_techs)
            if (t->name.c_str() == h) return t.get();
        for (auto& t : m_techs)
            if (t->name == h) return t.get();
        return nullptr;
    }
    void copy(const char* name, void* out, size_t bytes) {
        // The value block has 64 bytes, so callers may ask for no more than that. out stays
        // untouched when the name is unknown.
        if (Param* p = param(name)) std::memcpy(out, p->value, bytes);
    }

    IDirect3DDevice9* m_device;
    std::vector<std::unique_ptr<Param>> m_params;
    std::vector<std::unique_ptr<Technique>> m_techs;
    Technique* m_current = nullptr;
    bool m_begun = false;
    // The number of the open pass, or -1 when none is open. It can be 0 or more only between
    // BeginPass and EndPass.
    int m_pass = -1;
    IDirect3DStateBlock9* m_saved = nullptr;
};

}  // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT length, const D3DXMACRO*, ID3DXInclude*,
                         DWORD, ID3DXEffectPool*, ID3DXEffect** effect, ID3DXBuffer** errors) {
    if (errors) *errors = nullptr;
    if (!device || !data || length == 0 || !effect) return D3DERR_INVALIDCALL;
    std::string text(static_cast<const char*>(data), length);
    std::vector<std::unique_ptr<Param>> params;
    std::vector<std::unique_ptr<Technique>> techs;
    std::string error;
    Parser parser(tokenize(text));
    // A text that parses but declares no technique is an error as well, because there would be
    // nothing to run. It brings no message of its own, so one is filled in below.
    if (!parser.parse(params, techs, error) || techs.empty()) {
        if (error.empty()) error = "no technique";
        // The buffer includes the closing zero, so the caller can read the message as a C string.
        // If it cannot be created, the error code alone tells of the failure.
        if (errors && SUCCEEDED(D3DXCreateBuffer(DWORD(error.size() + 1), errors)))
            std::memcpy((*errors)->GetBufferPointer(), error.c_str(), error.size() + 1);
        return D3DXERR_INVALIDDATA;
    }
    *effect = new EffectImpl(device, std::move(params), std::move(techs));
    return D3D_OK;
}

HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9* device, HMODULE, LPCSTR resource,
                                      const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                                      ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors) {
    if (errors) *errors = nullptr;
    if (!resource) return D3DERR_INVALIDCALL;
    // A resource may be a number packed into the pointer or a string such as #102. The test must
    // come first, because a packed number is no address and strcmp would read from it.
    bool is102 = IS_INTRESOURCE(resource)
                     ? (reinterpret_cast<ULONG_PTR>(resource) == 102)
                     : (std::strcmp(resource, "#102") == 0 || std::strcmp(resource, "102") == 0);
    if (!is102) return D3DERR_NOTFOUND;
    return D3DXCreateEffect(device, d3d9_effect_102, UINT(d3d9_effect_102_size), defines, include, flags,
                            pool, effect, errors);
}
