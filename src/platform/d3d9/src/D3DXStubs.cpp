// Temporary: D3DX parts not yet written.
#include "d3d9/d3dx9.h"

// Supplies definitions for D3DX entry points so that callers link. Except for D3DXCreateTexture,
// which forwards to the device, the functions return E_NOTIMPL without looking at their arguments.
// Output pointers are therefore left as the caller had them, and a caller has to test the HRESULT
// before using any result.
HRESULT D3DXCreateBuffer(DWORD, ID3DXBuffer**) { return E_NOTIMPL; }
HRESULT D3DXGetImageInfoFromFileA(LPCSTR, D3DXIMAGE_INFO*) { return E_NOTIMPL; }
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID, UINT, D3DXIMAGE_INFO*) { return E_NOTIMPL; }
// Works by handing the request to the device unchanged: sizes are not rounded and the format is
// not replaced by a near match, so the device's own checks decide what is accepted.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  // Only the device is tested here, because it is about to be called through;
  // DeviceImpl::CreateTexture itself refuses a null texture pointer.
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9*, LPCSTR, IDirect3DTexture9**) { return E_NOTIMPL; }
// The image info is not filled in either, so its fields mean nothing after this call.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9*, LPCSTR, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, DWORD,
                                     DWORD, D3DCOLOR, D3DXIMAGE_INFO*, PALETTEENTRY*, IDirect3DTexture9**) {
  return E_NOTIMPL;
}
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9*, LPCVOID, UINT, IDirect3DTexture9**) { return E_NOTIMPL; }
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9*, LPCVOID, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                            D3DPOOL, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO*, PALETTEENTRY*,
                                            IDirect3DTexture9**) {
  return E_NOTIMPL;
}
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9*, const PALETTEENTRY*, const RECT*, LPCSTR, const RECT*, DWORD,
                                 D3DCOLOR, D3DXIMAGE_INFO*) {
  return E_NOTIMPL;
}
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9*, const PALETTEENTRY*, const RECT*, LPCVOID, UINT,
                                        const RECT*, DWORD, D3DCOLOR, D3DXIMAGE_INFO*) {
  return E_NOTIMPL;
}
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9*, const PALETTEENTRY*, const RECT*, LPCVOID, D3DFORMAT, UINT,
                                  const PALETTEENTRY*, const RECT*, DWORD, D3DCOLOR) {
  return E_NOTIMPL;
}
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9*, const PALETTEENTRY*, const RECT*, IDirect3DSurface9*,
                                   const PALETTEENTRY*, const RECT*, DWORD, D3DCOLOR) {
  return E_NOTIMPL;
}
HRESULT D3DXSaveSurfaceToFileA(LPCSTR, D3DXIMAGE_FILEFORMAT, IDirect3DSurface9*, const PALETTEENTRY*, const RECT*) {
  return E_NOTIMPL;
}
HRESULT D3DXSaveTextureToFileA(LPCSTR, D3DXIMAGE_FILEFORMAT, IDirect3DBaseTexture9*, const PALETTEENTRY*) {
  return E_NOTIMPL;
}
HRESULT D3DXCreateSprite(IDirect3DDevice9*, ID3DXSprite**) { return E_NOTIMPL; }
// Neither the effect nor the error buffer is written. Code that prints the buffer on failure must
// set its pointer to null beforehand.
HRESULT D3DXCreateEffect(IDirect3DDevice9*, LPCVOID, UINT, const D3DXMACRO*, ID3DXInclude*, DWORD, ID3DXEffectPool*,
                         ID3DXEffect**, ID3DXBuffer**) {
  return E_NOTIMPL;
}
HRESULT D3DXCreateEffectFromResourceA(IDirect3DDevice9*, HMODULE, LPCSTR, const D3DXMACRO*, ID3DXInclude*, DWORD,
                                      ID3DXEffectPool*, ID3DXEffect**, ID3DXBuffer**) {
  return E_NOTIMPL;
}
