/*
 * Passes the host's start, background and foreground calls to one registered delegate, held by a
 * process-wide instance; only run() treats a missing delegate as a failure, so setDelegate() has
 * to come first.
 */
#include "engine/application.h"

#include "platform/log.h"

namespace stage {

Application& Application::instance() {
    static Application application;
    return application;
}

int Application::run() {
    if (delegate_ == nullptr) {
        MOX_LOGE("stage", "stage::Application::run(): no delegate");
        return -1;
    }
    return delegate_->applicationDidFinishLaunching() ? 0 : -1;
}

void Application::enterBackground() {
    if (delegate_ != nullptr) {
        delegate_->applicationDidEnterBackground();
    }
}

void Application::enterForeground() {
    if (delegate_ != nullptr) {
        delegate_->applicationWillEnterForeground();
    }
}

}  // namespace stage
