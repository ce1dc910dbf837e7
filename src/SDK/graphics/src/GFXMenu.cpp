/*
 * Builds button menus out of engine calls. GFXMenu creates and owns its buttons, and each
 * GFXButton addresses its engine counterpart by menu handle and its number written as text. That
 * text must be the same in every call, so the number has to be unique within the menu.
 */
#include "graphics/GFXMenu.h"

#include <algorithm>
#include <cstdio>

#include "engine/GraphicsPrimitiveInterface.h"
#include "graphics/GFXShared.h"

GFXButton::GFXButton(GraphicsPrimitiveInterface* engine, void* menu, long x, long y, long width, long height,
                     int id)
    : m_nID(id), m_pEngine(engine), m_hMenu(menu), m_x(x), m_y(y), m_width(width), m_height(height) {}

GFXButton::~GFXButton() {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->removeButtononMenu(m_hMenu, text);
}

// Sixteen characters are enough: the longest 32-bit int, -2147483648, takes 11 and the terminator.
void GFXButton::name(char (&out)[16]) const {
    std::snprintf(out, sizeof out, "%d", m_nID);
}

// Also stores the position as the base for updatePositionByScale; setDimension does this for the
// size.
void GFXButton::setPosition(long x, long y) {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->posButtononMenu(m_hMenu, text, static_cast<DWORD>(x), static_cast<DWORD>(y));
    m_x = x;
    m_y = y;
}

void GFXButton::setDimension(long width, long height) {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->scaleButtononMenu(m_hMenu, text, static_cast<DWORD>(width), static_cast<DWORD>(height));
    m_width = width;
    m_height = height;
}

void GFXButton::setVisible(bool visible) {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->visibleButtononMenu(m_hMenu, text, visible);
}

// Scales from the stored base and does not change it, so scales do not add up: with x = 100, a
// scale of 1.5 gives 150 and a following 2 gives 200.
void GFXButton::updatePositionByScale(float sx, float sy) {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->posButtononMenu(m_hMenu, text, static_cast<DWORD>(static_cast<long>(m_x * sx)),
                               static_cast<DWORD>(static_cast<long>(m_y * sy)));
}

void GFXButton::updateDimensionByScale(float sx, float sy) {
    if (!m_pEngine) return;
    char text[16];
    name(text);
    m_pEngine->scaleButtononMenu(m_hMenu, text, static_cast<DWORD>(static_cast<long>(m_width * sx)),
                                 static_cast<DWORD>(static_cast<long>(m_height * sy)));
}

GFXMenu::GFXMenu(GraphicsPrimitiveInterface* engine, void* view, void* menu)
    : m_hMenu(menu), m_hView(view), m_pEngine(engine) {}

// Buttons go before the menu because their destructors still use its handle.
GFXMenu::~GFXMenu() {
    for (GFXButton* button : m_arrButtons) delete button;
    m_arrButtons.clear();
    if (m_pEngine) m_pEngine->destroyButtonMenu(m_hMenu);
}

// Returns the button's number, or 0 without an engine or when the requested number is taken. A
// request of 0 picks the largest number plus one: 3 and 7 give 8, an empty menu gives 1.
int GFXMenu::addGFXButton(const unsigned char* normal, int normalSize, const unsigned char* second,
                          int secondSize, int x, int y, int width, int height, int requestedId) {
    if (!m_pEngine) return 0;
    int id = requestedId;
    if (id != 0) {
        for (GFXButton* button : m_arrButtons)
            if (button->getID() == id) return 0;
    } else {
        int largest = 0;
        for (GFXButton* button : m_arrButtons) largest = std::max(largest, button->getID());
        id = largest + 1;
    }
    logDebug("[GFXMenu] Adding button ID [%d]", id);
    char text[16];
    std::snprintf(text, sizeof text, "%d", id);
    m_pEngine->addButtontoMenu(m_hMenu, text, normal, normalSize, second, secondSize);
    auto* button = new GFXButton(m_pEngine, m_hMenu, x, y, width, height, id);
    // The engine call above takes no place or size, so both are sent once the button exists there.
    button->setPosition(x, y);
    button->setDimension(width, height);
    m_arrButtons.push_back(button);
    return id;
}

void GFXMenu::setVisible(bool visible) {
    if (!m_pEngine) return;
    for (GFXButton* button : m_arrButtons) button->setVisible(visible);
}
