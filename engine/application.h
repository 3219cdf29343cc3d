#pragma once
// The application: the host creates a delegate, hands it over and calls run(); the host keeps
// the frame loop (run() returns). Background and foreground notices come from the host.
// GL thread only.

namespace stage {

class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    // Called by Application::run(); false means the start failed.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
};

class Application {
  public:
    static Application& instance();

    // Not owned; null to clear. The delegate must outlive its registration.
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }

    // Calls the delegate's did-finish-launching and returns: 0 on success, -1 when it failed
    // or no delegate is set.
    int run();
    // Forward to the delegate; nothing without one.
    void enterBackground();
    void enterForeground();

  private:
    Application() = default;
    ApplicationDelegate* delegate_ = nullptr;
};

}  // namespace stage
