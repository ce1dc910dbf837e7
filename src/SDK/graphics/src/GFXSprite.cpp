/*
 * Drives one engine sprite, optionally with a pixel buffer of fixed size. Pixels reach the engine
 * by two routes: updateSprite copies them into the buffer and a later update sends them, while
 * showPixels sends the caller's bytes at once. Without an engine nothing is sent.
 */
#include "graphics/GFXSprite.h"

#include <cstdio>
#include <cstring>

#include "engine/GraphicsPrimitiveInterface.h"

namespace {

// Radians to degrees as the engine is given them (the library's single-precision constant).
constexpr float kDegreesPerRadian = 57.295826f;

}  // namespace

GFXSprite::GFXSprite(GraphicsPrimitiveInterface* engine, void* sprite, int width, int height, int bitCount)
    : m_hSprite(sprite), m_pEngine(engine) {
    // Widened before multiplying so that large dimensions do not overflow int: 640 x 480 at 32
    // bits gives 1,228,800 bytes. A size that is not positive or exceeds int's range leaves the
    // sprite without a buffer.
    const long long size = static_cast<long long>(width) * height * bitCount / 8;
    if (size > 0 && size <= 0x7fffffff) {
        m_nPixelsSize = static_cast<int>(size);
        m_pPixels = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
    }
}

GFXSprite::GFXSprite(GraphicsPrimitiveInterface* engine, void* sprite)
    : m_hSprite(sprite), m_pEngine(engine) {}

GFXSprite::~GFXSprite() = default;

// Both pixel routes pass through here, so a sprite built without a buffer refuses showPixels as
// well as updateSprite.
bool GFXSprite::fits(const unsigned char* pixels, int size) const {
    if (size == m_nPixelsSize && pixels && m_pPixels) return true;
    std::fputs("[GFXSprite::updateSprite] update failded! DataSize is incorrect.\n", stdout);
    std::fflush(stdout);
    return false;
}

bool GFXSprite::updateSprite(const unsigned char* pixels, int size, bool topDown) {
    if (!fits(pixels, size)) return false;
    std::memcpy(m_pPixels.get(), pixels, static_cast<std::size_t>(size));
    m_bTopDown = topDown;
    return true;
}

// The buffer stays untouched, so a later update() sends what updateSprite last stored, not this
// picture.
bool GFXSprite::showPixels(const unsigned char* pixels, int size, bool topDown) {
    if (!fits(pixels, size)) return false;
    if (m_pEngine)
        m_pEngine->setSprite(m_hSprite, const_cast<unsigned char*>(pixels), static_cast<DWORD>(size),
                             topDown);
    return true;
}

void GFXSprite::update() {
    if (m_pEngine && m_pPixels)
        m_pEngine->setSprite(m_hSprite, m_pPixels.get(), static_cast<DWORD>(m_nPixelsSize), m_bTopDown);
}

void GFXSprite::setPosition(float x, float y, float z) {
    if (m_pEngine) m_pEngine->setSpritePosition(m_hSprite, x, y, z);
}

void GFXSprite::setScale(float x, float y, float z) {
    if (m_pEngine) m_pEngine->setSpriteScale(m_hSprite, x, y, z);
}

void GFXSprite::setRotation(float x, float y, float z) {
    if (m_pEngine)
        m_pEngine->setSpriteRotation(m_hSprite, x * kDegreesPerRadian, y * kDegreesPerRadian,
                                     z * kDegreesPerRadian);
}

void GFXSprite::setVisible(bool visible) {
    if (m_pEngine) m_pEngine->enableSprite(m_hSprite, visible);
}

bool GFXSprite::loadImage(const char* path) {
    if (!m_pEngine || !path) return false;
    return m_pEngine->loadSpriteTexture(m_hSprite, path);
}

// Lends the buffer, which the sprite still owns; the pointer is null when none was allocated.
void GFXSprite::getBuffer(unsigned char*& pixels, int& size) {
    pixels = m_pPixels.get();
    size = m_nPixelsSize;
}
