// The DirectX file interface: template registration, enumeration of a file's
// top-level data objects and the save object that writes them.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "Mesh.h"
#include "XData.h"
#include "base/Path.h"

namespace dova::d3dx {

namespace {

// One parsed file, shared by the enumerator and the objects handed out from it. They point
// straight into the object tree, so the shared_ptr in each of them keeps the tree alive after the
// enumerator has been released.
struct SharedFile {
    XTemplateSet templates;
    // Built on a pointer to templates, so it is declared after them and destroyed before them.
    std::unique_ptr<XFileContent> content;
    explicit SharedFile(const XTemplateSet& registered) : templates(registered) {}
};

class CFileReference;

// A view of one node in the shared tree. The child position belongs to the view, so two views of
// the same node enumerate its children independently.
class CFileData final : public RefCounted<IDirectXFileData> {
public:
    CFileData(std::shared_ptr<SharedFile> file, const XObject* obj) : m_file(std::move(file)), m_obj(obj) {}
    HRESULT GetName(LPSTR name, DWORD* len) override { return copyName(m_obj->name, name, len); }
    HRESULT GetId(GUID* id) override {
        if (!id) return DXFILEERR_BADVALUE;
        *id = m_obj->hasGuid ? m_obj->guid : GUID{};
        return D3D_OK;
    }
    HRESULT GetType(const GUID** type) override {
        if (!type) return DXFILEERR_BADVALUE;
        // The GUID is lent, not copied: the caller's pointer leads into the template found here
        // and depends on the shared file staying alive.
        const XTemplate* t = m_file->content->templates.find(m_obj->templ);
        if (!t) return DXFILEERR_NOTEMPLATE;
        *type = &t->guid;
        return D3D_OK;
    }
    HRESULT GetNextObject(IDirectXFileObject** child) override;
    const XObject& object() const { return *m_obj; }

    // Size query and copy in one: a null out asks for the size. The length counts the terminating
    // zero, so "abc" needs 4.
    static HRESULT copyName(const std::string& n, LPSTR out, DWORD* len) {
        if (!len) return DXFILEERR_BADVALUE;
        DWORD need = DWORD(n.size() + 1);
        if (!out) {
            *len = need;
            return D3D_OK;
        }
        // On a short buffer nothing is copied, but the needed size is reported so that the caller
        // can try again.
        if (*len < need) {
            *len = need;
            return DXFILEERR_BADVALUE;
        }
        std::memcpy(out, n.c_str(), need);
        *len = need;
        return D3D_OK;
    }

private:
    ~CFileData() override = default;
    std::shared_ptr<SharedFile> m_file;
    const XObject* m_obj;
    size_t m_next = 0;
};

class CFileReference final : public RefCounted<IDirectXFileDataReference> {
public:
    CFileReference(std::shared_ptr<SharedFile> file, const XObject* ref)
        : m_file(std::move(file)), m_ref(ref) {}
    HRESULT GetName(LPSTR name, DWORD* len) override { return CFileData::copyName(m_ref->name, name, len); }
    HRESULT GetId(GUID* id) override {
        if (!id) return DXFILEERR_BADVALUE;
        *id = m_ref->hasGuid ? m_ref->guid : GUID{};
        return D3D_OK;
    }
    // Searches the whole tree depth first on each call, so with duplicate names the first object
    // in file order wins. The result is a new view with its own child position.
    HRESULT Resolve(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        const XObject* found = nullptr;
        for (const auto& o : m_file->content->objects)
            if ((found = find(*o))) break;
        if (!found) return DXFILEERR_BADDATAREFERENCE;
        *data = new CFileData(m_file, found);
        return D3D_OK;
    }
    const XObject& object() const { return *m_ref; }

private:
    ~CFileReference() override = default;
    const XObject* find(const XObject& o) const {
        // A reference carries the name of its target, so without the isReference test it could
        // find itself. The empty-name test keeps a nameless reference from matching the first
        // nameless object.
        if (!o.isReference && !o.name.empty() && o.name == m_ref->name) return &o;
        for (const auto& c : o.children)
            if (const XObject* r = find(*c)) return r;
        return nullptr;
    }
    std::shared_ptr<SharedFile> m_file;
    const XObject* m_ref;
};

// Defined down here because it creates a CFileReference, which must be a complete type by then.
// The position moves with each child handed out and there is no way back; a second pass needs a
// new view.
HRESULT CFileData::GetNextObject(IDirectXFileObject** child) {
    if (!child) return DXFILEERR_BADVALUE;
    *child = nullptr;
    if (m_next >= m_obj->children.size()) return DXFILEERR_NOMOREOBJECTS;
    const XObject* c = m_obj->children[m_next++].get();
    if (c->isReference)
        *child = new CFileReference(m_file, c);
    else
        *child = new CFileData(m_file, c);
    return D3D_OK;
}

class CEnumObject final : public RefCounted<IDirectXFileEnumObject> {
public:
    explicit CEnumObject(std::shared_ptr<SharedFile> file) : m_file(std::move(file)) {}
    HRESULT GetNextDataObject(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        if (m_next >= m_file->content->objects.size()) return DXFILEERR_NOMOREOBJECTS;
        *data = new CFileData(m_file, m_file->content->objects[m_next++].get());
        return D3D_OK;
    }

private:
    ~CEnumObject() override = default;
    std::shared_ptr<SharedFile> m_file;
    size_t m_next = 0;
};

// Collects header, templates and objects in memory in the order of the calls. The destination is
// not touched until the last reference is released and the destructor runs.
class CSaveObject final : public RefCounted<IDirectXFileSaveObject> {
public:
    CSaveObject(const XTemplateSet& templates, std::string path, std::string tmp, FILE* f,
                DXFILEFORMAT format)
        : m_templates(templates),
          m_path(std::move(path)),
          m_tmp(std::move(tmp)),
          m_file(f),
          m_format(format) {
        // The header has to come first in the buffer, before anything the caller saves.
        writeHeader(m_out, outFormat());
    }
    HRESULT SaveTemplates(DWORD count, const GUID** ids) override {
        if (count && !ids) return DXFILEERR_BADVALUE;
        for (DWORD i = 0; i < count; ++i) {
            // A null id counts as an unknown template. Templates written before the failing one
            // stay in the buffer.
            const XTemplate* t = ids[i] ? m_templates.findByGuid(*ids[i]) : nullptr;
            if (!t) return DXFILEERR_NOTEMPLATE;
            writeTemplate(m_out, outFormat(), *t);
        }
        return D3D_OK;
    }
    HRESULT SaveData(IDirectXFileData* data) override {
        // The writer needs the parsed node, which a foreign implementation of the interface can't
        // supply. A null pointer also casts to null and ends here.
        auto* d = dynamic_cast<CFileData*>(data);
        if (!d) return DXFILEERR_BADOBJECT;
        writeObject(m_out, outFormat(), d->object());
        return D3D_OK;
    }

private:
    // Everything saved is written out when the object goes: to the temporary file, which then
    // replaces the destination.
    ~CSaveObject() override {
        std::vector<uint8_t> packed;
        // Switched to the packed bytes when compression succeeds; otherwise the plain buffer is
        // written, with its line end still in place.
        const std::vector<uint8_t>* bytes = &m_out;
        if (m_format & DXFILEFORMAT_COMPRESSED) {
            std::vector<uint8_t> plain = m_out;
            if (outFormat() == XOutFormat::Text) {
                // the compressed text form keeps a 16-byte header: drop the line end
                plain.erase(plain.begin() + 16, plain.begin() + 18);
            }
            if (compressXFile(plain, packed)) bytes = &packed;
        }
        bool ok = std::fwrite(bytes->data(), 1, bytes->size(), m_file) == bytes->size();
        // fclose stands first in the condition so that the file is closed even after a short
        // write. It also flushes, so its result decides whether the data arrived.
        ok = std::fclose(m_file) == 0 && ok;
        // The rename comes last, so a failed write leaves an existing destination as it was and
        // just the temporary file is removed.
        if (!ok || std::rename(m_tmp.c_str(), m_path.c_str()) != 0) std::remove(m_tmp.c_str());
    }
    XOutFormat outFormat() const {
        return (m_format & DXFILEFORMAT_TEXT) ? XOutFormat::Text : XOutFormat::Binary;
    }

    XTemplateSet m_templates;
    std::string m_path, m_tmp;
    FILE* m_file;
    DXFILEFORMAT m_format;
    std::vector<uint8_t> m_out;
};

class CDirectXFile final : public RefCounted<IDirectXFile> {
public:
    HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options,
                             IDirectXFileEnumObject** enumObj) override {
        if (!enumObj || !source) return DXFILEERR_BADVALUE;
        *enumObj = nullptr;
        // Declared outside the branches because data points into it until the parse has finished.
        std::vector<uint8_t> bytes;
        const uint8_t* data;
        size_t size;
        if (options == DXFILELOAD_FROMFILE) {
            if (!readFileBytes(static_cast<const char*>(source), bytes)) return DXFILEERR_FILENOTFOUND;
            data = bytes.data();
            size = bytes.size();
        } else if (options == DXFILELOAD_FROMMEMORY) {
            auto* m = static_cast<DXFILELOADMEMORY*>(source);
            if (!m->lpMemory) return DXFILEERR_BADVALUE;
            data = static_cast<const uint8_t*>(m->lpMemory);
            size = m->dSize;
        } else {
            return DXFILEERR_BADVALUE;
        }
        // The set is put at its final heap address before the content takes a pointer to it. The
        // enumerator then moves the shared_ptr, not the SharedFile.
        auto file = std::make_shared<SharedFile>(m_templates);
        file->content = std::make_unique<XFileContent>(&file->templates);
        std::string err;
        if (!parseXFile(data, size, nullptr, *file->content, err)) {
            m_lastError = err;
            return DXFILEERR_PARSEERROR;
        }
        *enumObj = new CEnumObject(std::move(file));
        return D3D_OK;
    }
    HRESULT CreateSaveObject(LPCSTR fileName, DXFILEFORMAT format,
                             IDirectXFileSaveObject** saveObj) override {
        if (!fileName || !saveObj) return DXFILEERR_BADVALUE;
        *saveObj = nullptr;
        const std::string path = dova::resolvePath(std::string_view(fileName));
        // The temporary file lies beside the destination, so the rename stays within one
        // directory. The process id keeps two processes apart: process 42 saving a.x writes
        // a.x.tmp42.
        std::string tmp = path + ".tmp" + std::to_string(getpid());
        FILE* f = dova::openFile(tmp, "wb");
        // The file is opened now, while a path that can't be written can still be reported to the
        // caller.
        if (!f) return DXFILEERR_BADFILE;
        *saveObj = new CSaveObject(m_templates, path, tmp, f, format);
        return D3D_OK;
    }
    HRESULT RegisterTemplates(LPVOID data, DWORD size) override {
        if (!data) return DXFILEERR_BADVALUE;
        std::string err;
        // Parsed into a set of its own on top of the registered ones, so a parse error halfway
        // leaves m_templates unchanged.
        XTemplateSet parsed(&m_templates);
        if (!parseTemplatesInto(static_cast<const uint8_t*>(data), size, parsed, err)) {
            m_lastError = err;
            return DXFILEERR_PARSEERROR;
        }
        for (const std::string& n : parsed.order()) m_templates.add(*parsed.find(n));
        return D3D_OK;
    }

private:
    ~CDirectXFile() override = default;
    XTemplateSet m_templates;
    std::string m_lastError;
};

}  // namespace

// CFileReference is local to this file, so code elsewhere has to ask here. A null object gives
// false.
bool isReference(IDirectXFileObject* obj) {
    return dynamic_cast<CFileReference*>(obj) != nullptr;
}

}  // namespace dova::d3dx

HRESULT DirectXFileCreate(IDirectXFile** directXFile) {
    if (!directXFile) return DXFILEERR_BADVALUE;
    *directXFile = new (std::nothrow) dova::d3dx::CDirectXFile();
    // The nothrow form of new yields null when memory runs out, which becomes an error code
    // instead of an exception.
    return *directXFile ? D3D_OK : DXFILEERR_BADALLOC;
}
