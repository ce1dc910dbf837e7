/*
 * Writes the two help pages as complete HTML files. Each language has its body as one raw string
 * literal; page wraps it in a common head and style sheet, and writeManual makes the Help folder
 * and stores the results. The two bodies share no text, so a change to a button, key or path has
 * to be made in both.
 */
#include "Manual.h"

#include <filesystem>

#include "XModel.h"

namespace content {

namespace {

// Builds the page by plain joining. Title and body go in unescaped, so an ampersand or angle
// bracket meant as text must already be written as an HTML entity. The style sheet is shared, so
// both languages look alike, and the charset line has to agree with the UTF-8 bytes of the
// literals.
std::string page(const std::string& lang, const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"" + lang + "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           title +
           "</title>\n<style>\nbody { font-family: sans-serif; max-width: 46em; margin: 2em auto; "
           "line-height: 1.45; }\n"
           "kbd { border: 1px solid #999; border-radius: 3px; padding: 0 4px; background: #f4f4f4; }\n"
           "td, th { text-align: left; padding: 2px 10px 2px 0; vertical-align: top; "
           "}\n</style>\n</head>\n<body>\n" +
           body + "</body>\n</html>\n";
}

// The raw literal ends at the first closing parenthesis followed by a double quote, so the text
// must not contain that pair; quotes, backslashes and line breaks otherwise need no escaping. The
// camera name stands in the prose and in card_label of the modprobe line, and the two must stay
// the same for a reader to find the device. With exclusive_caps=1 the loopback device shows itself
// as a pure capture device while it is being fed, which some programs need before they list it.
const char* const kEnglish = R"(<h1>dova help</h1>
<p>dova follows your face in the webcam picture and draws a live 3D head, accessories, backgrounds
and animated effects over it. Other programs can use the picture as the camera "Dova Live Cam".</p>

<h2>Starting</h2>
<p>Log in with your user name and password; tick <em>Remember me</em> to keep them for the next start.
Without a connection to the content server dova starts without a login. Look into the camera: the
picture at the bottom of the window tells you when your face is found, too dark or too far away.
Press <em>Calibrate</em> (or <kbd>Ctrl</kbd>+<kbd>C</kbd>, <kbd>F5</kbd>) while you look straight at
the camera.</p>

<h2>Buttons of the main window</h2>
<table>
<tr><th>Video</th><td>starts and stops the virtual camera "Dova Live Cam".</td></tr>
<tr><th>Photo</th><td>saves a picture of the drawn view.</td></tr>
<tr><th>Calibrate</th><td>learns your face's neutral position. A double click puts every object back
in its place; a right double click centres them.</td></tr>
<tr><th>Big head</th><td>chooses the display: avatar, big head, accessories on the video, or plain video.</td></tr>
<tr><th>Smiley</th><td>opens the panel of animated effects.</td></tr>
<tr><th>View</th><td>moves the small live-video window around the corners.</td></tr>
<tr><th>My dova</th><td>opens the content browser: avatars, accessories and effects.</td></tr>
<tr><th>Record, Stop, Play</th><td>record the drawn view with sound, stop, and play the last recording.</td></tr>
</table>

<h2>Keys</h2>
<table>
<tr><td><kbd>Space</kbd></td><td>switches between the avatar and the big head</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>B</kbd></td><td>content browser</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>C</kbd>, <kbd>F5</kbd></td><td>calibrate</td></tr>
<tr><td><kbd>F4</kbd></td><td>full screen on and off (<kbd>Esc</kbd> leaves it)</td></tr>
<tr><td><kbd>F7</kbd>, <kbd>F8</kbd></td><td>start and stop the virtual camera</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>X</kbd></td><td>exit</td></tr>
</table>

<h2>Mouse over the avatar</h2>
<table>
<tr><td>left button, drag</td><td>turns the object under the pointer</td></tr>
<tr><td>right button, drag</td><td>moves it</td></tr>
<tr><td>middle button or <kbd>Ctrl</kbd>+right button, drag; wheel</td><td>moves it nearer or farther</td></tr>
</table>

<h2>The virtual camera</h2>
<p>On Linux the camera "Dova Live Cam" is a v4l2loopback device. When dova cannot find it, it offers to
load the module; you can also load it yourself:</p>
<pre>sudo modprobe v4l2loopback card_label="Dova Live Cam" exclusive_caps=1</pre>
<p>Then choose "Dova Live Cam" as the camera in the other program and press <kbd>F7</kbd> in dova.</p>

<h2>Files</h2>
<p>Photos and recordings go where you save them. Settings are kept in "config.ini" in the program's
folder; the log is "Logs/dova.log" there. After a crash a report is saved in
"~/.local/state/dova/crashes".</p>
)";

// The same six sections and the same commands as the English text, though the rows of the button
// table come in another order. HTML shows a line break as a space, so the running text breaks
// after a full stop, where the gap does not split a phrase.
const char* const kChinese = R"(<h1>dova 帮助</h1>
<p>dova 在摄像头画面中跟踪您的脸，并在画面上实时绘制三维头像、饰品、背景和动画效果。
其他程序可以把这个画面当作摄像头 "Dova Live Cam" 使用。</p>

<h2>开始</h2>
<p>输入用户名和密码登录；勾选“记住我”，下次启动时会自动填写。没有连接到内容服务器时，dova 不登录也能启动。
请看着摄像头：窗口下方的图片会提示是否找到了您的脸、光线是否太暗或距离是否太远。
正视摄像头时按“校准”（或 <kbd>Ctrl</kbd>+<kbd>C</kbd>、<kbd>F5</kbd>）。</p>

<h2>主窗口的按钮</h2>
<table>
<tr><th>视频</th><td>启动和停止虚拟摄像头 "Dova Live Cam"。</td></tr>
<tr><th>照片</th><td>保存当前画面的图片。</td></tr>
<tr><th>校准</th><td>记录您的脸的正常位置。双击让所有物体回到原位；右键双击让它们居中。</td></tr>
<tr><th>表情</th><td>打开动画效果面板。</td></tr>
<tr><th>视图</th><td>在各个角落之间移动小的实时视频窗口。</td></tr>
<tr><th>我的 dova</th><td>打开内容浏览器：头像、饰品和效果。</td></tr>
<tr><th>大头</th><td>选择显示方式：头像、大头、视频上的饰品或纯视频。</td></tr>
<tr><th>录制、停止、播放</th><td>录制带声音的画面、停止录制、播放最近的录制。</td></tr>
</table>

<h2>快捷键</h2>
<table>
<tr><td><kbd>空格</kbd></td><td>在头像和大头之间切换</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>B</kbd></td><td>内容浏览器</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>C</kbd>、<kbd>F5</kbd></td><td>校准</td></tr>
<tr><td><kbd>F4</kbd></td><td>进入或退出全屏（<kbd>Esc</kbd> 退出）</td></tr>
<tr><td><kbd>F7</kbd>、<kbd>F8</kbd></td><td>启动和停止虚拟摄像头</td></tr>
<tr><td><kbd>Ctrl</kbd>+<kbd>X</kbd></td><td>退出</td></tr>
</table>

<h2>在头像上使用鼠标</h2>
<table>
<tr><td>按住左键拖动</td><td>旋转指针下的物体</td></tr>
<tr><td>按住右键拖动</td><td>移动物体</td></tr>
<tr><td>按住中键或 <kbd>Ctrl</kbd>+右键拖动；滚轮</td><td>把物体移近或移远</td></tr>
</table>

<h2>虚拟摄像头</h2>
<p>在 Linux 上，"Dova Live Cam" 是一个 v4l2loopback 设备。dova 找不到它时会提议加载这个模块；您也可以自己加载：</p>
<pre>sudo modprobe v4l2loopback card_label="Dova Live Cam" exclusive_caps=1</pre>
<p>然后在其他程序中选择摄像头 "Dova Live Cam"，并在 dova 中按 <kbd>F7</kbd>。</p>

<h2>文件</h2>
<p>照片和录像保存在您选择的位置。设置保存在程序文件夹中的 "config.ini"，日志是其中的 "Logs/dova.log"。
程序崩溃后，报告保存在 "~/.local/state/dova/crashes"。</p>
)";

}  // namespace

// Returns true only if both pages were written; if the English one fails, the Chinese one is not
// tried. A Help folder that already exists is no error for create_directories, so a rebuild goes
// through.
bool writeManual(const std::string& root) {
    std::error_code ec;
    std::filesystem::create_directories(root + "/Help", ec);
    return xmodel::writeFile(root + "/Help/dovahelp.html", page("en", "dova help", kEnglish)) &&
           xmodel::writeFile(root + "/Help/dovahelp_cn.html", page("zh", "dova 帮助", kChinese));
}

}  // namespace content
