// GFXSprite: a 2D sprite of a view (live video, overlays, the application's own
// pictures). Pixels are staged with updateSprite and reach the engine with update.
// Made and released only by GFXView; takes no lock (the engine guards its sprite).
#pragma once

#include <memory>

class GraphicsPrimitiveInterface;

class GFXSprite {
public:
    // A pixel sprite keeps width x height x bitCount / 8 bytes; an image sprite none.
    GFXSprite(GraphicsPrimitiveInterface* engine, void* sprite, int width, int height, int bitCount);
    GFXSprite(GraphicsPrimitiveInterface* engine, void* sprite);
    virtual ~GFXSprite();

    // Copies size bytes when size equals the sprite's buffer; otherwise prints a line and
    // refuses. topDown false: the first row in memory is the bottom row.
    bool updateSprite(const unsigned char* pixels, int size, bool topDown);
    // Hands the staged pixels to the engine.
    void update();
    // updateSprite and update in one, handing the caller's pixels to the engine without staging
    // them (the engine copies them into its texture before returning): a live frame is copied
    // once, not twice. The staged pixels stay as they were.
    bool showPixels(const unsigned char* pixels, int size, bool topDown);

    void setPosition(float x, float y, float z);
    void setScale(float x, float y, float z);
    // Radians; the engine takes degrees.
    void setRotation(float x, float y, float z);
    void setVisible(bool visible);
    bool loadImage(const char* path);
    void getBuffer(unsigned char*& pixels, int& size);

    void* getHandle() const { return m_hSprite; }

private:
    // True when size bytes are what the sprite holds; else prints the refusal.
    bool fits(const unsigned char* pixels, int size) const;

    void* m_hSprite;
    std::unique_ptr<unsigned char[]> m_pPixels;
    int m_nPixelsSize = 0;
    bool m_bTopDown = false;
    GraphicsPrimitiveInterface* m_pEngine;
};
