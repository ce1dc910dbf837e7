// The interface's slot order, the null-handle frame of every call, the engine's growable
// array and the layer order of a view's instance list.
#include <cstring>

#include "EngineTestSupport.h"
#include "engine/EntryArray.h"

namespace {

// Position of a virtual operation in the interface's table. The Itanium ABI gives the virtual
// destructor two entries where the table counts one slot, hence the -1.
template <typename F>
int slotOf(F f) {
    struct Rep {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof(F) == sizeof(Rep));
    std::memcpy(&rep, &f, sizeof(rep));
    return static_cast<int>((rep.ptr - 1) / sizeof(void*)) - 1;
}

using G = GraphicsPrimitiveInterface;

}  // namespace

TEST(EngineInterface, SlotsKeepTheirPositions) {
    EXPECT_EQ(slotOf(&G::initialize), 1);
    EXPECT_EQ(slotOf(static_cast<bool (G::*)(void*, void*, int, int, char*, int, int, int, void**)>(
                  &G::load3DObject)),
              2);
    EXPECT_EQ(slotOf(static_cast<bool (G::*)(char*, int, int, void**)>(&G::load3DObject)), 3);
    EXPECT_EQ(slotOf(&G::createView), 9);
    EXPECT_EQ(slotOf(&G::renderView), 14);
    EXPECT_EQ(slotOf(&G::createLight), 29);
    EXPECT_EQ(slotOf(&G::setLightPhi), 47);
    EXPECT_EQ(slotOf(&G::setCameraAngleOfView), 54);
    EXPECT_EQ(slotOf(static_cast<void (G::*)(void*, int, int, const char*, bool, void**)>(&G::createSprite)),
              68);
    EXPECT_EQ(
        slotOf(static_cast<void (G::*)(void*, int, int, int, int, int, bool, void**)>(&G::createSprite)), 69);
    EXPECT_EQ(slotOf(static_cast<void (G::*)(void*, void*)>(&G::removeSprite)), 75);
    EXPECT_EQ(slotOf(static_cast<void (G::*)(void*)>(&G::removeSprite)), 76);
    EXPECT_EQ(slotOf(static_cast<bool (G::*)(void*, void*, int, int)>(&G::setBackground)), 80);
    EXPECT_EQ(slotOf(static_cast<bool (G::*)(void*, char*)>(&G::setBackground)), 81);
    EXPECT_EQ(slotOf(&G::resetDevice), 82);
    EXPECT_EQ(slotOf(&G::initBuffer), 86);
    EXPECT_EQ(slotOf(&G::getRenderBuffer), 88);
    EXPECT_EQ(slotOf(static_cast<bool (G::*)(void*, int, void**)>(&G::loadOptimize)), 103);
    EXPECT_EQ(
        slotOf(static_cast<void (G::*)(void*, char*, const unsigned char*, int, const unsigned char*, int)>(
            &G::addButtontoMenu)),
        108);
    EXPECT_EQ(slotOf(&G::checkDeviceNeedReset), 120);
    EXPECT_EQ(slotOf(static_cast<void (G::*)(void*, void*, char*, void*)>(&G::replaceObjectVertices)), 126);
    EXPECT_EQ(slotOf(&G::saveRenderBuffertoImageFile), 130);
    EXPECT_EQ(slotOf(&G::setBufferCB), 141);
    EXPECT_EQ(slotOf(&G::handleMessage), 145);
    EXPECT_EQ(slotOf(&G::createFont), 150);
    EXPECT_EQ(slotOf(&G::changeTextCorlor), 155);
    EXPECT_EQ(slotOf(&G::updateMenuButtonData), 159);
    EXPECT_EQ(slotOf(&G::GetInitialCameraPosition), 165);
    EXPECT_EQ(slotOf(&G::setViewBackgroundColor), 166);
}

TEST(EntryArray, ValueAndReferenceModes) {
    CEntryArray refs(true);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(refs.Add(&a), S_OK);
    EXPECT_EQ(refs.Add(&c), S_OK);
    EXPECT_EQ(refs.Insert(1, &b), S_OK);
    EXPECT_EQ(refs.Insert(5, &b), E_INVALIDARG);
    EXPECT_EQ(refs.GetPtr(1), &b);
    EXPECT_TRUE(refs.Contains(&c));
    refs.Remove(0);
    EXPECT_EQ(refs.GetPtr(0), &b);
    EXPECT_EQ(refs.Count(), 2u);

    CEntryArray values(false, sizeof(int));
    for (int i = 0; i < 16; ++i) values.Add(&i);
    EXPECT_EQ(values.Capacity(), 16u);
    values.failNextGrowth();
    const int extra = 99;
    EXPECT_EQ(values.Add(&extra), E_OUTOFMEMORY);
    EXPECT_EQ(values.Count(), 16u);
    EXPECT_EQ(*static_cast<int*>(values.GetPtr(15)), 15);  // old contents kept
    EXPECT_EQ(values.Add(&extra), S_OK);
    EXPECT_EQ(values.Capacity(), 32u);
    EXPECT_TRUE(values.Contains(&extra));
    const int missing = 1234;
    EXPECT_FALSE(values.Contains(&missing));

    CEntryArray zero(false, 0);
    EXPECT_EQ(zero.Add(&a), E_FAIL);
}

TEST_F(EngineTest, NullHandlesDoNothing) {
    G* e = engine.get();
    void* out = nullptr;
    unsigned char* bytes = nullptr;
    DWORD size = 7;
    float f = 5;
    int i = 5;
    EXPECT_EQ(e->add3DObjectInstanceToView(nullptr, nullptr, 0), 0);
    EXPECT_EQ(e->renderView(nullptr), 0);
    EXPECT_EQ(e->setLightToView(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(e->setCameraToView(nullptr, nullptr), E_FAIL);
    EXPECT_TRUE(e->loadLightInfo(nullptr, nullptr, 0));
    EXPECT_TRUE(e->loadCameraInfo(nullptr, nullptr, 0));
    EXPECT_TRUE(e->setBackground(nullptr, nullptr, 0, 0));
    EXPECT_TRUE(e->setBackground(nullptr, static_cast<char*>(nullptr)));
    EXPECT_FALSE(e->loadSpriteTexture(nullptr, "x.png"));
    EXPECT_FALSE(e->initBuffer(0, nullptr, 4, 4, &size, false, 0));
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(e->getRenderBuffer(0, nullptr, bytes, &size));
    EXPECT_FALSE(e->saveRenderBuffertoImageFile(nullptr, const_cast<char*>("x.jpg"), 4, 4));
    EXPECT_FALSE(e->createButtonOnMenu(nullptr, const_cast<char*>("b"), 4, 4));
    EXPECT_EQ(e->handleMessage(nullptr, 0x200, 0, 0), 0);
    EXPECT_FALSE(e->initDefaultBuffer(nullptr, nullptr, nullptr, nullptr));
    e->getsizeofView(nullptr, &f, &f);
    e->getInstLayerInView(nullptr, nullptr, &i);
    EXPECT_EQ(f, 5);
    EXPECT_EQ(i, 5);
    e->createSprite(nullptr, 0, 0, 4, 4, 32, true, &out);
    EXPECT_EQ(out, nullptr);
    e->setSprite(nullptr, nullptr, 0, false);
    e->removeSprite(nullptr, nullptr);
    e->destroyView(nullptr);
    e->destroyButtonMenu(nullptr);
    e->createFont(nullptr, "Arial", 12, 0);
    float x = 1, y = 1, z = 1;
    e->GetInitialCameraPosition(nullptr, x, y, z);
    EXPECT_EQ(x + y + z, 0);
    // Operations of models and animation not built yet answer failure.
    EXPECT_FALSE(e->load3DObject(const_cast<char*>(""), 0, 0, &out));
    EXPECT_FALSE(e->load3DAnimation(nullptr, const_cast<char*>("a.bin"), 4, 1, &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(EngineTest, InstancesAreOrderedByLayer) {
    CViewWnd* view = makeView(32, 24);
    ASSERT_NE(view, nullptr);
    C3DObject model;
    auto make = [&]() {
        void* inst = nullptr;
        engine->create3DObjectInstance(&model, &inst);
        return static_cast<C3DObjectInstance*>(inst);
    };
    C3DObjectInstance* l5 = make();
    C3DObjectInstance* l1 = make();
    C3DObjectInstance* l3 = make();
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, l5, 5), S_OK);
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, l1, 1), S_OK);
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, l3, 3), S_OK);
    EXPECT_EQ(view->instanceOrder(), (std::vector<C3DObjectInstance*>{l1, l3, l5}));
    // Added again with another layer: keeps its place and layer.
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, l1, 9), S_OK);
    int layer = -1;
    engine->getInstLayerInView(view, l1, &layer);
    EXPECT_EQ(layer, 1);
    // A new layer value does not move the entry; only later additions see it.
    engine->setInstLayerInView(view, l5, 0);
    EXPECT_EQ(view->instanceOrder(), (std::vector<C3DObjectInstance*>{l1, l3, l5}));
    void* found = nullptr;
    engine->getInstWithLayerInView(view, &found, 3);
    EXPECT_EQ(found, l3);

    // Equal layers: each newcomer lands before the equal entry the halving search meets.
    CViewWnd* second = makeView(32, 24);
    std::vector<C3DObjectInstance*> abcde;
    for (int k = 0; k < 5; ++k) {
        abcde.push_back(make());
        engine->add3DObjectInstanceToView(second, abcde.back(), 1);
    }
    EXPECT_EQ(second->instanceOrder(),
              (std::vector<C3DObjectInstance*>{abcde[2], abcde[4], abcde[3], abcde[1], abcde[0]}));

    // All are drawn in that order each frame, hidden ones skipped.
    engine->visible3DObjectInstanceInView(view, l3, false);
    for (auto* inst : {l1, l3, l5}) engine->set3DPosition(inst, 7, 0, 0);
    EXPECT_EQ(engine->renderView(view), S_OK);
    // A drawn instance had its world matrix built for the frame.
    EXPECT_EQ(l1->getWorldMatrix()._41, 7.0f);
    EXPECT_EQ(l3->getWorldMatrix()._41, 0.0f);
    EXPECT_EQ(l5->getWorldMatrix()._41, 7.0f);

    // Destroying an instance takes it off every view.
    engine->destroy3DObjectInstance(&model, l3);
    EXPECT_EQ(view->instanceOrder(), (std::vector<C3DObjectInstance*>{l1, l5}));
    for (auto* inst : {l1, l5}) engine->destroy3DObjectInstance(&model, inst);
    for (auto* inst : abcde) engine->destroy3DObjectInstance(&model, inst);
}
