/*
 * Walks the face wizard from photo through gender and name to the finished face, with a fake host,
 * fake build operations and the headless window backend. Leaving step 3 builds and loads the face.
 * Finish then starts the expression build in the background, and the wizard completes once a timer
 * tick finds it done. The tests call the button handlers and OnTimer directly, so they decide when
 * each step happens. Host, page and preview are shared with the wizard by pointer and must outlive
 * it.
 */
#include "browser/TessiKVA3DDlg.h"

#include <condition_variable>

#include "FaceTestSupport.h"
#include "browser/TessiGraphicItemMyFacesTabPage.h"

namespace {

using namespace facetest;
using D = CTessiKVA3DDlg;

// The photo analysis accepts any photo; the face build writes the fixture face;
// the expression build can be held at a gate.
class FixtureOperations : public CFacePreviewOperations {
public:
    bool LoadPhoto(CTessiKVAFacePreview& preview, const std::wstring&) override {
        dova::image::Image photo(32, 32);
        photo.fill(0xFF808080u);
        // The photo is set even when the answer will be a refusal, so the wizard has to go by the
        // return value.
        preview.SetPhoto(photo);
        return acceptPhoto;
    }
    void BuildFace(const std::wstring&, const std::wstring& name, const std::wstring&,
                   const std::wstring& folder) override {
        // The folder arrives as a wide path and is resolved to a local one first. With writeFace
        // off nothing is written, and the load that follows finds no head.
        if (writeFace) writeFixtureFace(dova::resolvePath(std::wstring_view(folder)), dova::wideToUtf8(name));
    }
    void BuildExpressions(const std::wstring&, const std::wstring&, const std::wstring& folder) override {
        std::unique_lock<std::mutex> lock(m);
        // Waiting releases the mutex so that openGate can take it. The condition is tested before
        // sleeping, so an open gate passes at once, and the ten second limit keeps a forgotten
        // gate from hanging the run.
        cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
        writeText(fs::path(dova::resolvePath(std::wstring_view(folder))) / "expressions.txt", "built");
    }
    void openGate() {
        // Changing the flag under the mutex means a waiting build cannot miss the wake-up between
        // its test and its sleep.
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    bool acceptPhoto = true, writeFace = true;
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
};

class FaceWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend has to be chosen before the page and the wizard create their windows.
        dova::ui::initBackend("headless");
        // Message box answers are shared by the whole process, so those of an earlier test are
        // dropped.
        dova::ui::clearMessageBoxAnswers();
        writeText(
            root.path / "lang.ini",
            "MSG_KVA_ENTERNAME = Enter a name\r\nMSG_KVA_VALID_NAME = Not a valid name\r\n"
            "MSG_KVA_NAMEEXIST = Name exists, overwrite?\r\nMSG_KVA_NOT_GRAB_WEBCAM = No webcam picture\r\n");
        language.loadLanguage((root.wide() + L"/lang.ini").c_str());
        host.language = &language;
        host.webcamPath = root.wide() + L"\\snap.jpg";
        preview.SetOperations(&ops);
        page = std::make_unique<CTessiGraphicItemMyFacesTabPage>(&host);
        ASSERT_TRUE(page->create());
        wizard = std::make_unique<D>(&host, page.get(), &preview);
        ASSERT_TRUE(wizard->create());
        // The fixture makes no surface itself. Creating the wizard must have given the preview
        // one.
        ASSERT_TRUE(preview.HasSurface());
    }
    void TearDown() override {
        // Opened first, so that a build still held at the gate can finish instead of sitting out
        // its ten seconds.
        ops.openGate();
        wizard->DestroyWindow();
        // The wizard goes before the page it points to, and the messages left over are handled
        // last.
        wizard.reset();
        page.reset();
        dova::ui::pumpPending();
    }
    bool enabled(int id) const { return ::IsWindowEnabled(wizard->GetDlgItem(id)->m_hWnd) != FALSE; }
    // Reads the control's own style bit, because IsWindowVisible would also answer false while a
    // parent window is hidden.
    bool visible(int id) const { return (wizard->GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }
    void setName(const wchar_t* name) { wizard->GetDlgItem(D::IDC_EDIT_NAME)->SetWindowText(name); }
    // The high word of the parameter stays 0, which is BN_CLICKED, so this looks like a click on
    // the button.
    void command(int id) { wizard->SendMessage(WM_COMMAND, static_cast<WPARAM>(id)); }
    bool logged(const std::wstring& text) const {
        for (const std::wstring& line : dova::ui::messageBoxLog())
            if (line.find(text) != std::wstring::npos) return true;
        return false;
    }
    // Steps 1 to 4 with the given name.
    void toStep4(const wchar_t* name, bool female = false) {
        wizard->OnButtonTakeWebcamImage();
        ASSERT_TRUE(enabled(D::IDC_BUTTON_NEXT));
        wizard->OnButtonNext();
        ASSERT_EQ(wizard->GetStep(), 2);
        if (female) command(D::IDC_RADIO_FEMALE);
        wizard->OnButtonNext();
        ASSERT_EQ(wizard->GetStep(), 3);
        setName(name);
        // The step is not checked after this last Next, because a refused name or a failed load
        // leaves the wizard on step 3. The caller checks the outcome.
        wizard->OnButtonNext();
    }
    // The folder alice is the fake host's default user name.
    fs::path faceFolder(const char* name) const { return host.facesFolder() / "alice" / name; }

    TempRoot root;
    // Must follow root, since members are built in the order of declaration and the host binds to
    // it.
    FakeFaceHost host{root};
    CTessiLanguage language;
    FixtureOperations ops;
    CTessiKVAFacePreview preview;
    std::unique_ptr<CTessiGraphicItemMyFacesTabPage> page;
    std::unique_ptr<D> wizard;
};

TEST_F(FaceWizardTest, StepsOneToFinishBuildStoreAndApplyTheFace) {
    EXPECT_EQ(wizard->GetStep(), 1);
    EXPECT_FALSE(enabled(D::IDC_BUTTON_NEXT));
    EXPECT_FALSE(visible(D::IDC_BUTTON_BACK));
    toStep4(L"Ann", true);
    ASSERT_EQ(wizard->GetStep(), 4);
    EXPECT_TRUE(wizard->IsFaceBuilt());
    EXPECT_TRUE(preview.GetShow3D());
    EXPECT_FALSE(visible(D::IDC_EDIT_NAME));
    std::string gender;
    ASSERT_TRUE(dova::readFile((faceFolder("Ann") / "Gender.txt").string(), gender));
    EXPECT_EQ(gender, "FEMALE");

    wizard->OnButtonNext();  // Finish
    // This waits for the build but does not move the wizard. The step changes only in OnTimer,
    // which the loop calls up to 50 times.
    ASSERT_TRUE(wizard->WaitBuildDone(5000));
    for (int i = 0; i < 50 && wizard->GetStep() != 1; ++i) wizard->OnTimer(D::kTimerId);
    EXPECT_EQ(wizard->GetStep(), 1);
    EXPECT_FALSE(wizard->IsWindowVisible());
    EXPECT_TRUE(fs::exists(faceFolder("Ann") / "expressions.txt"));
    dova::image::Image thumbnail;
    ASSERT_EQ(dova::image::loadImage((faceFolder("Ann") / "thumbnail.jpg").string(), thumbnail),
              dova::image::ImageError::None);
    EXPECT_EQ(thumbnail.height(), 100);
    // Whole-number division, the same sum as for the preview's own snapshots.
    EXPECT_EQ(thumbnail.width(), preview.GetViewWidth() * 100 / preview.GetViewHeight());
    ASSERT_EQ(page->GetFaceGrid()->GetItemCount(), 1);
    EXPECT_EQ(page->GetFaceId(0), L"alice\\Ann");
    // The order matters: the scene is selected before the face is applied, and the pages are
    // refreshed and the display switched after that. The female scene follows from the radio
    // button pressed in step 2.
    const std::vector<std::string> expected = {
        "setSelectedSceneXml \\Scenes\\Default\\Scene_KVAFemale\\Scene.xml",
        "applyScene alice\\Ann TRUE",
        "refreshBrowserPages",
        "switchDisplayMode 0 FALSE",
        "enableDisplayMode 2 off",
        "enableDisplayMode 3 off",
        "setCurrentDisplayMode 0",
        "showGraphicBrowserPage 0 1"};
    std::vector<std::string> calls(host.calls.begin() + 1, host.calls.end());  // after the webcam call
    EXPECT_EQ(calls, expected);
}

TEST_F(FaceWizardTest, FinishWaitsOnStep4UntilTheTimerSeesTheBuildDone) {
    toStep4(L"Ann");
    ASSERT_EQ(wizard->GetStep(), 4);
    // Closed before Finish starts the build, so the build is certain to be still running during
    // the checks that follow.
    ops.open = false;
    wizard->OnButtonNext();
    EXPECT_EQ(wizard->GetStep(), 4);
    EXPECT_EQ(wizard->GetDirection(), 2);
    EXPECT_TRUE(visible(D::IDC_PROGRESS));
    EXPECT_FALSE(enabled(D::IDC_BUTTON_BACK));
    // A tick while the build is held must leave the wizard on step 4.
    wizard->OnTimer(D::kTimerId);
    EXPECT_EQ(wizard->GetStep(), 4);
    ops.openGate();
    ASSERT_TRUE(wizard->WaitBuildDone(5000));
    wizard->OnTimer(D::kTimerId);
    EXPECT_EQ(wizard->GetStep(), 1);
    EXPECT_FALSE(visible(D::IDC_PROGRESS));
}

TEST_F(FaceWizardTest, BackFromStep4DeletesTheNewFaceFolder) {
    toStep4(L"Ann");
    ASSERT_TRUE(fs::exists(faceFolder("Ann") / "Ann.obj"));
    wizard->OnButtonBack();
    EXPECT_EQ(wizard->GetStep(), 3);
    // Going back undoes the build: the folder is deleted, and the preview returns from the 3D
    // view.
    EXPECT_FALSE(fs::exists(faceFolder("Ann")));
    EXPECT_FALSE(wizard->IsFaceBuilt());
    EXPECT_FALSE(preview.GetShow3D());
}

TEST_F(FaceWizardTest, NameRules) {
    // Names are trimmed first, so blanks alone count as empty and "  Ann  " is accepted. The
    // length limit lies between 30 and 31 characters.
    const struct {
        const wchar_t* name;
        const wchar_t* message;  // null: accepted
    } cases[] = {
        {L"", L"Enter a name"},
        {L"   ", L"Enter a name"},
        {L"1abc", L"Not a valid name"},
        {L"a?b", L"Not a valid name"},
        {L"abcdefghijabcdefghijabcdefghija", L"Not a valid name"},  // 31
        {L"a/../x", L"Not a valid name"},
        {L"a\\..\\..\\x", nullptr},  // the backslashes become "+AFw-": one harmless folder name
        {L"a:b", L"Not a valid name"},
        {L"\u00c9mile", L"Not a valid name"},          // UTF-7 form starts with "+"
        {L"abcdefghijabcdefghijabcdefghij", nullptr},  // 30
        {L"  Ann  ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dova::wideToUtf8(c.name));
        // A refused row leaves the wizard on step 3, while toStep4 starts with the photo of step
        // 1.
        wizard->Reset();
        dova::ui::clearMessageBoxAnswers();
        const size_t before = dova::ui::messageBoxLog().size();
        toStep4(c.name);
        if (c.message) {
            EXPECT_EQ(wizard->GetStep(), 3);
            EXPECT_FALSE(wizard->IsNameAccepted());
            // The log must have grown during this row, so an older message alone is not enough.
            EXPECT_GT(dova::ui::messageBoxLog().size(), before);
            EXPECT_TRUE(logged(c.message));
        } else {
            EXPECT_EQ(wizard->GetStep(), 4);
            EXPECT_TRUE(wizard->IsNameAccepted());
            // Deletes the face folder just built, so accepted rows leave nothing behind for the
            // next one.
            wizard->OnButtonBack();
        }
    }
    // Taken as a path below MyFaces\alice, a\..\..\x would end at MyFaces\x. Neither that place
    // nor the one a level higher may have been created.
    EXPECT_FALSE(fs::exists(host.root.path / "KVA" / "x"));
    EXPECT_FALSE(fs::exists(host.facesFolder() / "x"));
}

TEST_F(FaceWizardTest, ExistingFaceKeptWhenOverwriteIsRefused) {
    writeText(faceFolder("Ann") / "old.txt", "old face");
    // The answer is matched to the box by a piece of its text. No must keep both the old files and
    // the current step.
    dova::ui::addMessageBoxAnswer(L"Name exists", IDNO);
    toStep4(L"Ann");
    EXPECT_EQ(wizard->GetStep(), 3);
    EXPECT_TRUE(fs::exists(faceFolder("Ann") / "old.txt"));
    // The earlier No is cleared before Yes is set for the same text.
    dova::ui::clearMessageBoxAnswers();
    dova::ui::addMessageBoxAnswer(L"Name exists", IDYES);
    // The name is still in the edit box, so pressing Next again is enough to repeat the question.
    wizard->OnButtonNext();
    EXPECT_EQ(wizard->GetStep(), 4);
    EXPECT_TRUE(wizard->IsFaceBuilt());
}

TEST_F(FaceWizardTest, FaceThatDoesNotLoadIsDeletedAndTheWizardReturnsToStep3) {
    // The build runs but writes no head mesh, so loading fails, and the wizard must clean up the
    // folder and stay on the name step.
    ops.writeFace = false;
    toStep4(L"Ann");
    EXPECT_EQ(wizard->GetStep(), 3);
    EXPECT_FALSE(wizard->IsFaceBuilt());
    EXPECT_FALSE(fs::exists(faceFolder("Ann")));
}

TEST_F(FaceWizardTest, RefusedPhotoWarnsAndKeepsNextDisabled) {
    ops.acceptPhoto = false;
    wizard->OnButtonTakeWebcamImage();
    EXPECT_FALSE(enabled(D::IDC_BUTTON_NEXT));
    EXPECT_FALSE(wizard->IsPhotoLoaded());
    EXPECT_TRUE(logged(L"No webcam picture"));
    // Without operations LoadPhoto answers false, so the wizard behaves as it does for a refused
    // photo.
    preview.SetOperations(nullptr);  // the shipped program: no photo analysis
    wizard->OnButtonTakeWebcamImage();
    EXPECT_FALSE(enabled(D::IDC_BUTTON_NEXT));
}

TEST_F(FaceWizardTest, ModeButtonSwitchesGuidesAndInstructions) {
    toStep4(L"");  // stays on step 3
    ASSERT_EQ(wizard->GetStep(), 3);
    EXPECT_EQ(preview.GetAdvancedGuides(), 0);
    wizard->OnButtonMode();
    EXPECT_EQ(preview.GetAdvancedGuides(), 1);
    const std::wstring lines =
        wizard->GetDlgItem(D::IDC_STATIC_INSTRUCTION)->GetWindowTextString().GetString();
    // The longer instruction text has five line breaks. A second press of the button switches the
    // guides off again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L'\n'), 5);
    wizard->OnButtonMode();
    EXPECT_EQ(preview.GetAdvancedGuides(), 0);
}

}  // namespace
