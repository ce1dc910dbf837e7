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
    // An Itanium pointer to member function. For a virtual function ptr is 1 plus the byte offset
    // of its table entry; for any other it is a plain address, so slotOf must be given virtual
    // operations only.
    struct Rep {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep;
    static_assert(sizeof(F) == sizeof(Rep));
    std::memcpy(&rep, &f, sizeof(rep));
    // With 8-byte pointers initialize is in table entry 2, behind the two destructor entries, so
    // ptr is 1 + 2 * 8 = 17: (17 - 1) / 8 = 2, less 1, is slot 1.
    return static_cast<int>((rep.ptr - 1) / sizeof(void*)) - 1;
}

using G = GraphicsPrimitiveInterface;

}  // namespace

// Callers reach a virtual operation by its table position, so moving, inserting or dropping one
// would send calls built against the old order to the wrong function. The table pins each position
// and the loop after it compares.
TEST(EngineInterface, SlotsKeepTheirPositions) {
    // Every operation, in the interface's numbered order (slot 0, the destructor, cannot be
    // named by a member pointer). Overloads name their signature.
    struct Slot {
        int expected;
        int actual;
        const char* name;
    };
// For a name with one declaration, from which slotOf can deduce F; #name supplies the text for
// failures.
#define SLOT(n, name) (Slot{n, slotOf(&G::name), #name})
// The address of an overloaded name is ambiguous until the cast selects a signature. Both
// overloads of a pair print the same name, so the slot number tells them apart.
#define SLOT_OF(n, name, ...) (Slot{n, slotOf(static_cast<__VA_ARGS__>(&G::name)), #name})
    const Slot slots[] = {
        SLOT(1, initialize),
        SLOT_OF(2, load3DObject, bool(G::*)(void*, void*, int, int, char*, int, int, int, void**)),
        SLOT_OF(3, load3DObject, bool(G::*)(char*, int, int, void**)),
        SLOT(4, loadObjectTexture),
        SLOT(5, copy3DObject),
        SLOT(6, unload3DObject),
        SLOT(7, create3DObjectInstance),
        SLOT(8, destroy3DObjectInstance),
        SLOT(9, createView),
        SLOT(10, destroyView),
        SLOT(11, add3DObjectInstanceToView),
        SLOT(12, visible3DObjectInstanceInView),
        SLOT(13, remove3DObjectInstanceFromView),
        SLOT(14, renderView),
        SLOT(15, update3DObject),
        SLOT(16, set3DBlend),
        SLOT(17, set3DPosition),
        SLOT(18, set3DPositionOffset),
        SLOT(19, set3DMovement),
        SLOT(20, set3DRotation),
        SLOT(21, set3DScale),
        SLOT(22, load3DAnimation),
        SLOT(23, unload3DAnimation),
        SLOT(24, enable3DAnimation),
        SLOT(25, pause3DAnimation),
        SLOT(26, set3DAnimationFrame),
        SLOT(27, addAnimationtoObjectInstance),
        SLOT(28, removeAnimationfromObjectInstance),
        SLOT(29, createLight),
        SLOT(30, loadLightInfo),
        SLOT(31, enableLightAnimation),
        SLOT(32, pauseLightAnimation),
        SLOT(33, setLightAnimationFrame),
        SLOT(34, updateLight),
        SLOT(35, destroyLight),
        SLOT(36, setLightDiffuse),
        SLOT(37, setLightSpecular),
        SLOT(38, setLightAmbient),
        SLOT(39, setLightPosition),
        SLOT(40, setLightDirection),
        SLOT(41, setLightRange),
        SLOT(42, setLightFalloff),
        SLOT(43, setLightAttenuation0),
        SLOT(44, setLightAttenuation1),
        SLOT(45, setLightAttenuation2),
        SLOT(46, setLightTheta),
        SLOT(47, setLightPhi),
        SLOT(48, setLightToView),
        SLOT(49, removeLightFromView),
        SLOT(50, createCamera),
        SLOT(51, setCameraToView),
        SLOT(52, removeCameraFromView),
        SLOT(53, destroyCamera),
        SLOT(54, setCameraAngleOfView),
        SLOT(55, setCameraScalePos),
        SLOT(56, setCameraScaleRot),
        SLOT(57, setCameraPosition),
        SLOT(58, getCameraPosition),
        SLOT(59, getCameraAngleOfView),
        SLOT(60, getCameraAspect),
        SLOT(61, setCameraAspect),
        SLOT(62, setCameraRotation),
        SLOT(63, loadCameraInfo),
        SLOT(64, enableCameraAnimation),
        SLOT(65, pauseCameraAnimation),
        SLOT(66, setCameraAnimationFrame),
        SLOT(67, updateCamera),
        SLOT_OF(68, createSprite, void(G::*)(void*, int, int, const char*, bool, void**)),
        SLOT_OF(69, createSprite, void(G::*)(void*, int, int, int, int, int, bool, void**)),
        SLOT(70, loadSpriteTexture),
        SLOT(71, setSprite),
        SLOT(72, setSpritePosition),
        SLOT(73, setSpriteScale),
        SLOT(74, setSpriteRotation),
        SLOT_OF(75, removeSprite, void(G::*)(void*, void*)),
        SLOT_OF(76, removeSprite, void(G::*)(void*)),
        SLOT(77, enableSprite),
        SLOT(78, controlSkeleton),
        SLOT(79, enableAntiAliasing),
        SLOT_OF(80, setBackground, bool(G::*)(void*, void*, int, int)),
        SLOT_OF(81, setBackground, bool(G::*)(void*, char*)),
        SLOT(82, resetDevice),
        SLOT(83, setMainWindowForView),
        SLOT(84, set3DTexture),
        SLOT(85, setHideMesh),
        SLOT(86, initBuffer),
        SLOT(87, initDefaultBuffer),
        SLOT(88, getRenderBuffer),
        SLOT(89, startGetRenderBuffer),
        SLOT(90, stopGetRenderBuffer),
        SLOT(91, uninitBuffer),
        SLOT(92, getObjectRadius),
        SLOT(93, getObjectTextureNum),
        SLOT(94, getObjectTextureNameList),
        SLOT(95, mirrorObject),
        SLOT(96, preloadTexture),
        SLOT(97, releaseTexture),
        SLOT(98, swapTexture),
        SLOT(99, AttachChild),
        SLOT(100, DetachChild),
        SLOT(101, attachInsttoObject),
        SLOT(102, detachInsttoObject),
        SLOT_OF(103, loadOptimize, bool(G::*)(void*, int, void**)),
        SLOT_OF(104, loadOptimize, bool(G::*)(char*, void**)),
        SLOT(105, unloadOptimize),
        SLOT(106, attachOptimizetoObject),
        SLOT(107, createButtonMenu),
        SLOT_OF(108, addButtontoMenu,
                void(G::*)(void*, char*, const unsigned char*, int, const unsigned char*, int)),
        SLOT_OF(109, addButtontoMenu, void(G::*)(void*, char*, char*, char*)),
        SLOT(110, posButtononMenu),
        SLOT(111, scaleButtononMenu),
        SLOT(112, visibleButtononMenu),
        SLOT(113, addButtonMenutoView),
        SLOT(114, destroyButtonMenu),
        SLOT(115, changeButtonMenuState),
        SLOT(116, removeButtononMenu),
        SLOT(117, getsizeofView),
        SLOT(118, setsizeofBackBuffer),
        SLOT(119, getsizeofBackBuffer),
        SLOT(120, checkDeviceNeedReset),
        SLOT(121, changeStateforDevice),
        SLOT(122, getmaxsizeofallView),
        SLOT(123, getObjectCenter),
        SLOT(124, swapObjectComponent),
        SLOT_OF(125, replaceObjectVertices, void(G::*)(void*, void*, char*)),
        SLOT_OF(126, replaceObjectVertices, void(G::*)(void*, void*, char*, void*)),
        SLOT(127, setInstLayerInView),
        SLOT(128, getInstLayerInView),
        SLOT(129, setVertexDuplicationIndices),
        SLOT(130, saveRenderBuffertoImageFile),
        SLOT_OF(131, loadVertexDuplicationIndices, bool(G::*)(void*, int, void*)),
        SLOT_OF(132, loadVertexDuplicationIndices, bool(G::*)(void*)),
        SLOT(133, set2DPosition),
        SLOT(134, set2DSpritePosition),
        SLOT(135, setOffset),
        SLOT(136, addWaterMarktoView),
        SLOT(137, removeWaterMarkonView),
        SLOT(138, restoreObject),
        SLOT(139, showObjectPart),
        SLOT(140, autoShowObjectPart),
        SLOT(141, setBufferCB),
        SLOT(142, addChildWindowForView),
        SLOT(143, setChildWindowStatus),
        SLOT(144, removeChildWindow),
        SLOT(145, handleMessage),
        SLOT(146, resetObject),
        SLOT(147, setParentInstObject),
        SLOT(148, resetInstObjPosition),
        SLOT(149, remainAspectandSize),
        SLOT(150, createFont),
        SLOT(151, destroyFont),
        SLOT(152, addTextToList),
        SLOT(153, changeText),
        SLOT(154, changeTextCoordinate),
        SLOT(155, changeTextCorlor),
        SLOT(156, visibleText),
        SLOT(157, removeText),
        SLOT(158, createButtonOnMenu),
        SLOT(159, updateMenuButtonData),
        SLOT(160, showFullScreen),
        SLOT(161, save3DAnimationOptimizeToFile),
        SLOT(162, save3DAnimationOptimizeToBinaryFile),
        SLOT(163, saveOptimizeToBinaryFile),
        SLOT(164, saveNeutralToBinaryFile),
        SLOT(165, GetInitialCameraPosition),
        SLOT(166, setViewBackgroundColor),
    };
#undef SLOT
#undef SLOT_OF
    int listed = 0;
    for (const Slot& s : slots) {
        // Checks the table against itself. Were the row for slot 5 missing, the fifth row would
        // read 6 against a count of 5, and the rows after it would fail as well.
        EXPECT_EQ(s.expected, ++listed) << "the table skips or repeats a slot before " << s.name;
        // Checks the compiled position. An operation inserted in the interface shifts the later
        // ones, so the first name reported is the place to look.
        EXPECT_EQ(s.actual, s.expected) << s.name;
    }
    // Catches rows missing at the end, which the running count alone would not notice. An
    // operation added to the interface needs a row and a new total.
    EXPECT_EQ(listed, 166);
}

// Covers the array's two modes. With true it stores the given pointers themselves; with false it
// copies elements of the stated size into its own storage, and GetPtr leads to the copy.
TEST(EntryArray, ValueAndReferenceModes) {
    CEntryArray refs(true);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(refs.Add(&a), S_OK);
    EXPECT_EQ(refs.Add(&c), S_OK);
    // The insert moves &c up, giving a, b, c. Index 5 in the next call is beyond these three
    // entries and is refused.
    EXPECT_EQ(refs.Insert(1, &b), S_OK);
    EXPECT_EQ(refs.Insert(5, &b), E_INVALIDARG);
    EXPECT_EQ(refs.GetPtr(1), &b);
    EXPECT_TRUE(refs.Contains(&c));
    // Closes the gap: b moves to index 0. The count of 2 also shows that the refused insert added
    // nothing.
    refs.Remove(0);
    EXPECT_EQ(refs.GetPtr(0), &b);
    EXPECT_EQ(refs.Count(), 2u);

    CEntryArray values(false, sizeof(int));
    // Each call passes the address of the same i, so the entries differ only because the value is
    // copied. Sixteen entries fill the capacity, so the next Add has to grow.
    for (int i = 0; i < 16; ++i) values.Add(&i);
    EXPECT_EQ(values.Capacity(), 16u);
    // Makes the next growth fail, and that one only. The Add reports it and must leave count and
    // contents as they were.
    values.failNextGrowth();
    const int extra = 99;
    EXPECT_EQ(values.Add(&extra), E_OUTOFMEMORY);
    EXPECT_EQ(values.Count(), 16u);
    EXPECT_EQ(*static_cast<int*>(values.GetPtr(15)), 15);  // old contents kept
    // The same Add now succeeds, and the capacity doubles from 16 to 32.
    EXPECT_EQ(values.Add(&extra), S_OK);
    EXPECT_EQ(values.Capacity(), 32u);
    // In value mode the comparison is by content: the stored 99 lies at another address than
    // extra.
    EXPECT_TRUE(values.Contains(&extra));
    const int missing = 1234;
    EXPECT_FALSE(values.Contains(&missing));

    CEntryArray zero(false, 0);
    EXPECT_EQ(zero.Add(&a), E_FAIL);
}

// Null handles must not crash, and the result differs by operation: adding an instance and
// rendering give 0, attaching a light or camera gives E_FAIL, the light and camera loaders and
// setBackground give true, and the buffer calls give false. A change to one of these values is a
// change for callers.
TEST_F(EngineTest, NullHandlesDoNothing) {
    G* e = engine.get();
    void* out = nullptr;
    unsigned char* bytes = nullptr;
    // Recognisable starting values: the 7 here and the 5s below must survive calls that are to
    // leave their outputs alone.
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
    // Unlike getsizeofView, this call does write its outputs for a null view: the sum falls from 3
    // to 0.
    float x = 1, y = 1, z = 1;
    e->GetInitialCameraPosition(nullptr, x, y, z);
    EXPECT_EQ(x + y + z, 0);
    // No model from an empty path, no animation without a model.
    EXPECT_FALSE(e->load3DObject(const_cast<char*>(""), 0, 0, &out));
    EXPECT_FALSE(e->load3DAnimation(nullptr, const_cast<char*>("a.bin"), 4, 1, &out));
    EXPECT_EQ(out, nullptr);
}

// Checks how a view orders its instances by layer, what changes that order and what a frame does
// with it. TearDown destroys views but not instances, so the test destroys each instance itself
// while the model on its stack still exists.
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
    // Added as 5, 1, 3 yet listed by ascending layer, since each addition searches for its place.
    EXPECT_EQ(view->instanceOrder(), (std::vector<C3DObjectInstance*>{l1, l3, l5}));
    // Added again with another layer: keeps its place and layer.
    EXPECT_EQ(engine->add3DObjectInstanceToView(view, l1, 9), S_OK);
    int layer = -1;
    engine->getInstLayerInView(view, l1, &layer);
    EXPECT_EQ(layer, 1);
    // A new layer value does not move the entry; only later additions see it.
    engine->setInstLayerInView(view, l5, 0);
    // l5 now has layer 0 but stays last, so the list is no longer sorted by its current layers.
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
    // Traced with a search that starts at the middle, rounded down: a; b before a; c before b; d
    // meets b at index 1, giving c d b a; e meets d at index 1, giving c e d b a. The result
    // depends on the halving, so another search would change the drawing order of equal layers.
    EXPECT_EQ(second->instanceOrder(),
              (std::vector<C3DObjectInstance*>{abcde[2], abcde[4], abcde[3], abcde[1], abcde[0]}));

    // All are drawn in that order each frame, hidden ones skipped.
    engine->visible3DObjectInstanceInView(view, l3, false);
    // The x of 7 is only a setting until a build puts it in _41, so _41 tells afterwards which
    // instances the frame drew.
    for (auto* inst : {l1, l3, l5}) engine->set3DPosition(inst, 7, 0, 0);
    EXPECT_EQ(engine->renderView(view), S_OK);
    // A drawn instance had its world matrix built for the frame.
    EXPECT_EQ(l1->getWorldMatrix()._41, 7.0f);
    // Hidden, so the frame skipped its build and the matrix still has no translation.
    EXPECT_EQ(l3->getWorldMatrix()._41, 0.0f);
    EXPECT_EQ(l5->getWorldMatrix()._41, 7.0f);

    // Destroying an instance takes it off every view.
    engine->destroy3DObjectInstance(&model, l3);
    EXPECT_EQ(view->instanceOrder(), (std::vector<C3DObjectInstance*>{l1, l5}));
    // These instances are still on their views here; destroying them now leaves none on the views
    // that TearDown destroys later.
    for (auto* inst : {l1, l5}) engine->destroy3DObjectInstance(&model, inst);
    for (auto* inst : abcde) engine->destroy3DObjectInstance(&model, inst);
}
