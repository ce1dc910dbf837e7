// GFXMenu and GFXButton: a view's menu of image buttons drawn by the engine. The
// engine addresses a button by (menu, the decimal text of its id). All calls come
// from the user-interface thread.
#pragma once

#include <vector>

#include "base/Win32Types.h"

class GraphicsPrimitiveInterface;

class GFXButton {
public:
    GFXButton(GraphicsPrimitiveInterface* engine, void* menu, long x, long y, long width, long height,
              int id);
    // Removes the engine's button.
    virtual ~GFXButton();

    void setPosition(long x, long y);
    void setDimension(long width, long height);
    void setVisible(bool visible);
    // Scale from the position and size last set (those stay unchanged).
    void updatePositionByScale(float sx, float sy);
    void updateDimensionByScale(float sx, float sy);
    int getID() const { return m_nID; }

private:
    void name(char (&out)[16]) const;

    int m_nID;
    GraphicsPrimitiveInterface* m_pEngine;
    void* m_hMenu;
    long m_x, m_y, m_width, m_height;
};

class GFXMenu {
public:
    GFXMenu(GraphicsPrimitiveInterface* engine, void* view, void* menu);
    // Deletes the buttons, then the engine's menu.
    virtual ~GFXMenu();

    // The new button's id, or 0 (no engine, or the requested id is taken). A requested id
    // of 0 takes one more than the largest id of the menu.
    int addGFXButton(const unsigned char* normal, int normalSize, const unsigned char* second, int secondSize,
                     int x, int y, int width, int height, int requestedId);
    void setVisible(bool visible);
    std::vector<GFXButton*>* getGFXButtonList() { return &m_arrButtons; }
    void* getHandle() const { return m_hMenu; }

private:
    std::vector<GFXButton*> m_arrButtons;
    void* m_hMenu;
    void* m_hView;
    GraphicsPrimitiveInterface* m_pEngine;
};
