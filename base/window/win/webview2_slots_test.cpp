// The vtable slot of every WebView2 method the window layer calls, and of the
// callbacks it hands the runtime: a declaration out of order calls the wrong
// method of a real runtime, so it fails here instead.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "base/window/win/com.h"
#include "base/window/win/webview2.h"

namespace base::window {
namespace {

// An object whose vtable slot N records N when called: calling an interface
// method on it tells which slot the declaration uses. x64 callers clean the
// stack, so a slot function may ignore the method's arguments.
struct SlotRecorder {
  const void* const* vtable;
  int slot = -1;
};

template <int N>
HRESULT STDMETHODCALLTYPE RecordSlot(SlotRecorder* self) {
  self->slot = N;
  return S_OK;
}

template <size_t... N>
constexpr auto RecordingTable(std::index_sequence<N...>) {
  return std::array<const void*, sizeof...(N)>{
      reinterpret_cast<const void*>(&RecordSlot<static_cast<int>(N)>)...};
}

const auto kRecordingTable = RecordingTable(std::make_index_sequence<80>());

struct SlotCase {
  const char* method;
  int slot;
  std::function<void(void*)> call;
};

#define SLOT(Interface, Method, Slot, ...)                               \
  SlotCase {                                                             \
#Interface "::" #Method, Slot,                                       \
        [](void* p) { static_cast<Interface*>(p)->Method(__VA_ARGS__); } \
  }

TEST(WebView2Slots, EveryMethodTheLayerCallsUsesItsAbiSlot) {
  const SlotCase cases[] = {
      SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3, nullptr, nullptr),
      SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4, nullptr, 0, nullptr, nullptr,
           nullptr),
      SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5, nullptr),
      SLOT(ICoreWebView2Controller, put_IsVisible, 4, FALSE),
      SLOT(ICoreWebView2Controller, put_Bounds, 6, RECT{}),
      SLOT(ICoreWebView2Controller, MoveFocus, 12, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC),
      SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19, nullptr, nullptr),
      SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      SLOT(ICoreWebView2Controller, Close, 24),
      SLOT(ICoreWebView2Controller, get_CoreWebView2, 25, nullptr),
      SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27, COREWEBVIEW2_COLOR{}),
      SLOT(ICoreWebView2, get_Settings, 3, nullptr),
      SLOT(ICoreWebView2, Navigate, 5, nullptr),
      SLOT(ICoreWebView2, add_NavigationStarting, 7, nullptr, nullptr),
      SLOT(ICoreWebView2, add_NavigationCompleted, 15, nullptr, nullptr),
      SLOT(ICoreWebView2, add_ProcessFailed, 25, nullptr, nullptr),
      SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27, nullptr, nullptr),
      SLOT(ICoreWebView2, ExecuteScript, 29, nullptr, nullptr),
      SLOT(ICoreWebView2, add_WebMessageReceived, 34, nullptr, nullptr),
      SLOT(ICoreWebView2, add_NewWindowRequested, 44, nullptr, nullptr),
      SLOT(ICoreWebView2, add_WebResourceRequested, 55, nullptr, nullptr),
      SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57, nullptr,
           COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
      SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4, TRUE),
      SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6, TRUE),
      SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10, FALSE),
      SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12, FALSE),
      SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16, FALSE),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3, nullptr),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5, nullptr),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3, nullptr),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4, nullptr),
      SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8, TRUE),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3, nullptr),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6, TRUE),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3, nullptr),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5, nullptr),
      SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3, nullptr),
      SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3, nullptr),
      SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3, nullptr),
      SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4, nullptr),
      SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6, nullptr),
      SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8, TRUE),
  };
  for (const SlotCase& c : cases) {
    SlotRecorder recorder{kRecordingTable.data()};
    c.call(&recorder);
    EXPECT_EQ(recorder.slot, c.slot) << c.method;
  }
}

#undef SLOT

// The runtime calls a callback's Invoke at slot 3, after IUnknown's three.
template <typename Interface, typename... Args>
void ExpectInvokeAtSlot3(const IID& iid, Args... args) {
  int calls = 0;
  auto callback = MakeCallback<Interface>(iid, [&](auto...) -> HRESULT {
    ++calls;
    return S_OK;
  });
  using Slot = HRESULT(STDMETHODCALLTYPE*)(Interface*, Args...);
  auto vtable = *reinterpret_cast<Slot* const*>(callback.get());
  EXPECT_EQ(vtable[3](callback.get(), args...), S_OK);
  EXPECT_EQ(calls, 1);
  // It answers its own id and IUnknown's, and nothing else.
  void* out = nullptr;
  EXPECT_EQ(callback->QueryInterface(iid, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(callback->QueryInterface(IID_IUnknown, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(callback->QueryInterface(IID_ICoreWebView2, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(WebView2Slots, CallbacksAnswerInvokeAtSlotThree) {
  ExpectInvokeAtSlot3<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, S_OK,
      static_cast<ICoreWebView2Environment*>(nullptr));
  ExpectInvokeAtSlot3<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, S_OK,
      static_cast<ICoreWebView2Controller2*>(nullptr));
  ExpectInvokeAtSlot3<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      static_cast<ICoreWebView2Controller*>(nullptr),
      static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(nullptr));
  ExpectInvokeAtSlot3<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, S_OK, static_cast<LPCWSTR>(L"null"));
  ExpectInvokeAtSlot3<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler, static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(nullptr));
  ExpectInvokeAtSlot3<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler, static_cast<ICoreWebView2*>(nullptr),
      static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(nullptr));
}

}  // namespace
}  // namespace base::window
