// PNG through the Windows Imaging Component: the encoder writes into a stream in memory, which
// then goes to the file in one piece.
#include "host/headless/png_writer.h"

#include <windows.h>
// The headers below need the types of windows.h.
#include <objbase.h>
#include <wincodec.h>

#include "ppu/ppu.h"

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T** Out() { return &p_; }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The encoder takes blue, green, red in that order.
void BgrPicture(const uint16_t* pixels, BYTE* out) {
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    const uint16_t p = pixels[i];
    out[3 * i + 0] = Expand5To8(p & 0x1F);
    out[3 * i + 1] = Expand5To8((p >> 5) & 0x1F);
    out[3 * i + 2] = Expand5To8((p >> 10) & 0x1F);
  }
}

bool EncodePng(IStream* stream, const uint16_t* pixels) {
  ComRef<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()))))
    return false;
  ComRef<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache)))
    return false;
  ComRef<IWICBitmapFrameEncode> frame;
  if (FAILED(encoder->CreateNewFrame(frame.Out(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(kScreenWidth, kScreenHeight)))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
    return false;
  static BYTE picture[kScreenWidth * kScreenHeight * 3];
  BgrPicture(pixels, picture);
  return SUCCEEDED(frame->WritePixels(kScreenHeight, kScreenWidth * 3, sizeof picture, picture)) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

bool CopyStreamToFile(IStream* stream, std::FILE* file) {
  HGLOBAL memory = nullptr;
  STATSTG status = {};
  if (FAILED(GetHGlobalFromStream(stream, &memory)) ||
      FAILED(stream->Stat(&status, STATFLAG_NONAME)))
    return false;
  const SIZE_T size = static_cast<SIZE_T>(status.cbSize.QuadPart);
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  GlobalUnlock(memory);
  return written;
}

}  // namespace

bool WritePng(std::FILE* file, const uint16_t* pixels) {
  // S_FALSE: this thread had COM already; either way it is ours to uninitialise.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool ownCom = SUCCEEDED(com);
  if (!ownCom && com != RPC_E_CHANGED_MODE) return false;
  bool ok = false;
  {
    ComRef<IStream> stream;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())))
      ok = EncodePng(stream.Get(), pixels) && CopyStreamToFile(stream.Get(), file);
  }
  if (ownCom) CoUninitialize();
  return ok;
}
