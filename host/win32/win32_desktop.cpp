#include "host/win32/win32_desktop.h"

#include <windows.h>
// The headers below need the types of windows.h.
#include <commdlg.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/host_calls.h"
#include "host/commands.h"
#include "host/platform.h"
#include "host/win32/direct_sound.h"
#include "host/win32/multimedia_timer.h"
#include "host/win32/resources/resource_ids.h"
#include "host/window.h"

namespace {

static_assert(IDM_RESET == kCommandReset && IDM_OPEN == kCommandOpen && IDM_EXIT == kCommandExit &&
              IDM_STOP == kCommandStop && IDM_EXPERIMENTAL == kCommandExperimental &&
              IDM_FORCE_SKIP_OFF == kCommandForceSkipOff && IDM_ABOUT == kCommandAbout &&
              IDM_ZOOM1 == kCommandZoom1 && IDM_ZOOM2 == kCommandZoom2 &&
              IDM_ZOOM3 == kCommandZoom3 && IDM_OVERSCAN == kCommandOverscan &&
              IDM_AUTO_FRAME_SKIP == kCommandAutoFrameSkip && IDM_MUTE == kCommandMute &&
              IDM_INTERPOLATION == kCommandInterpolation);

constexpr char kClassName[] = "KorvaluneClass";
constexpr DWORD kWindowStyle = WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW;  // $90CF0000
static_assert(kWindowStyle == 0x90CF0000);
constexpr int kWidth = 256, kHeight = 240;
constexpr int kFileNameChars = 256;

// Outer size whose client area below the menu bar is the picture at `zoom`.
SIZE OuterSizeForZoom(int zoom) {
  RECT rect = {0, 0, kWidth * zoom, kHeight * zoom};
  AdjustWindowRectEx(&rect, kWindowStyle, TRUE, 0);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Copies `source` (256x240) to the top-left of the window's client area at `zoom`.
void StretchToWindow(HWND window, HBITMAP source, int zoom) {
  HDC windowDc = GetDC(window);
  if (windowDc == nullptr) return;
  HDC memoryDc = CreateCompatibleDC(windowDc);
  if (memoryDc != nullptr) {
    HGDIOBJ previous = SelectObject(memoryDc, source);
    StretchBlt(windowDc, 0, 0, kWidth * zoom, kHeight * zoom, memoryDc, 0, 0, kWidth, kHeight,
               SRCCOPY);
    SelectObject(memoryDc, previous);
    DeleteDC(memoryDc);
  }
  ReleaseDC(window, windowDc);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  // Only OK ends the box: Cancel (Escape, the close box) is left unhandled on purpose.
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

class Win32Desktop : public platform::Platform, public platform::Desktop {
 public:
  explicit Win32Desktop(HINSTANCE instance) : instance_(instance) {}
  ~Win32Desktop() override {
    if (frameDib_) DeleteObject(frameDib_);
    if (title_) DeleteObject(title_);
  }

  int Run(const char* commandLine);

  // platform::Platform
  void ShowError(const char* text) override;
  [[noreturn]] void ExitProcess(int code) override;
  std::unique_ptr<platform::SoundSystem> CreateSoundSystem() override {
    return CreateDirectSoundSystem(window_);
  }
  bool KeyDown(platform::Key key) override;
  void PresentImage(const uint16_t* pixels) override;

  // platform::Desktop, window thread
  void ShowTitleImage(int zoom) override;
  void ResizeForZoom(int zoom) override;
  void SetMenuChecked(int command, bool checked) override;
  std::string ChooseImageFile() override;
  void ShowAbout() override;
  void CloseWindow() override { PostMessageA(window_, WM_CLOSE, 0, 0); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool RegisterWindowClass();
  bool CreateFrameDib();
  static int MessageLoop();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  DWORD windowThread_ = 0;
  HBITMAP title_ = nullptr;
  HBITMAP frameDib_ = nullptr;
  void* frameDibBits_ = nullptr;
  // Written by the window thread, read by the emulation thread at each presented frame.
  std::atomic<int> zoom_{1};
};

Win32Desktop* desktop = nullptr;  // the one window, for the window procedure

LRESULT CALLBACK Win32Desktop::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Activation comes inside CreateWindowEx (the style is visible), before it returns.
      desktop->window_ = window;
      break;
    case WM_ERASEBKGND: return 1;  // the frame or title covers the client area
    case WM_ACTIVATE: OnWindowActivated(); return 0;
    case WM_PAINT: {
      // An idle window that was covered or only just mapped gets its title back; a running
      // game repaints with its next frame.
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      if (!EmulationThreadRunning()) ::ShowTitleImage();
      return 0;
    }
    case WM_COMMAND: HandleCommand(LOWORD(wParam)); return 0;
    case WM_CLOSE: OnWindowClosing(); break;  // then the default procedure destroys it
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool Win32Desktop::RegisterWindowClass() {
  WNDCLASSA windowClass = {};
  windowClass.style = 0;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(IDI_MAIN));
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAIN_MENU);
  windowClass.lpszClassName = kClassName;
  return RegisterClassA(&windowClass) != 0;
}

bool Win32Desktop::CreateFrameDib() {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = -kHeight;  // top row first, like the renderer's picture
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;  // 5-5-5; bit 15 (the backdrop mark) is ignored
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = kWidth * kHeight * 2;
  HDC windowDc = GetDC(window_);
  frameDib_ = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &frameDibBits_, nullptr, 0);
  ReleaseDC(window_, windowDc);
  return frameDib_ != nullptr && frameDibBits_ != nullptr;
}

int Win32Desktop::MessageLoop() {
  MSG message;
  for (;;) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&message, nullptr, 0, 0) <= 0) break;  // quit (or a broken queue)
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      WaitMessage();
    }
  }
  return 0;
}

int Win32Desktop::Run(const char* commandLine) {
  windowThread_ = GetCurrentThreadId();
  title_ = static_cast<HBITMAP>(
      LoadImageA(instance_, MAKEINTRESOURCEA(IDB_TITLE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!RegisterWindowClass()) return 0;
  const SIZE outer = OuterSizeForZoom(1);
  if (CreateWindowExA(0, kClassName, kWindowTitle, kWindowStyle, 200, 120, outer.cx, outer.cy,
                      nullptr, nullptr, instance_, nullptr) == nullptr)
    return 0;
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  if (!CreateFrameDib()) return -1;
  DesktopStartUp(commandLine);
  const int result = MessageLoop();
  DesktopShutDown();
  return result;
}

void Win32Desktop::ShowError(const char* text) {
  std::fprintf(stderr, "korvalune: %s\n", text);
  std::fflush(stderr);
  // Owned by the window only on its own thread: an owner on another thread would be sent
  // messages by the box, and that thread may be waiting for this one to end.
  HWND owner = GetCurrentThreadId() == windowThread_ ? window_ : nullptr;
  MessageBoxA(owner, text, kWindowTitle, MB_ICONSTOP);
}

void Win32Desktop::ExitProcess(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

bool Win32Desktop::KeyDown(platform::Key key) {
  static constexpr int kVirtualKeys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, 'X',
                                         'Y',   'A',     'S',     VK_ESCAPE};
  static_assert(std::size(kVirtualKeys) == static_cast<size_t>(platform::Key::kCount));
  const int index = static_cast<int>(key);
  if (index < 0 || index >= static_cast<int>(platform::Key::kCount)) return false;
  // The top bit is "held now"; the low bit (pressed since the last call) is not looked at.
  return (GetAsyncKeyState(kVirtualKeys[index]) & 0x8000) != 0;
}

void Win32Desktop::PresentImage(const uint16_t* pixels) {
  std::memcpy(frameDibBits_, pixels, kWidth * kHeight * sizeof(uint16_t));
  GdiFlush();  // the blit below must see the whole copy
  StretchToWindow(window_, frameDib_, zoom_.load(std::memory_order_relaxed));
}

void Win32Desktop::ShowTitleImage(int zoom) {
  zoom_.store(zoom, std::memory_order_relaxed);
  if (title_ != nullptr) StretchToWindow(window_, title_, zoom);
}

void Win32Desktop::ResizeForZoom(int zoom) {
  zoom_.store(zoom, std::memory_order_relaxed);
  const SIZE outer = OuterSizeForZoom(zoom);
  // Topmost from the first zoom change on, at the same position.
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, outer.cx, outer.cy, SWP_NOMOVE);
}

void Win32Desktop::SetMenuChecked(int command, bool checked) {
  CheckMenuItem(GetMenu(window_), static_cast<UINT>(command),
                MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

std::string Win32Desktop::ChooseImageFile() {
  char path[kFileNameChars] = {};
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFile = path;
  dialog.nMaxFile = kFileNameChars;
  if (!GetOpenFileNameA(&dialog)) return std::string();
  return path;
}

void Win32Desktop::ShowAbout() {
  DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_ABOUT), window_, AboutProc, 0);
}

}  // namespace

int RunWin32Desktop(const char* commandLine) {
  static Win32Desktop window(GetModuleHandleA(nullptr));
  static MultimediaTimerService timer;
  desktop = &window;
  platform::SetCurrentPlatform(&window);
  platform::SetCurrentDesktop(&window);
  platform::SetCurrentTimer(&timer);
  InstallDesktopHostCalls();
  const int result = window.Run(commandLine);
  ResetHostCalls();
  platform::SetCurrentTimer(nullptr);
  platform::SetCurrentDesktop(nullptr);
  platform::SetCurrentPlatform(nullptr);
  return result;
}
