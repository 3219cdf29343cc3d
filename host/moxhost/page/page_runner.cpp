/*
 * Feeds parsed script steps one at a time to the page session or the host's script runner, and
 * stops at the first that fails. Steps not handled here go to the script runner, whose touches
 * come back through the route set in the constructor. The session is settled after such a step, so
 * that callbacks and commands it caused are done before the next one. The first touch of a gesture
 * picks its receiver, and the later touches rely on that stored choice.
 */
#include "host/moxhost/page/page_runner.h"

#include <filesystem>

#include "host/moxhost/page/composite.h"
#include "platform/log.h"

namespace moxhost::page {

namespace {

const char* pageTouchType(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::Began:
            return "touchStart";
        case TouchPhase::Moved:
            return "touchMove";
        case TouchPhase::Ended:
            return "touchEnd";
        case TouchPhase::Cancelled:
            return "touchCancel";
    }
    return "touchCancel";
}

std::string valueText(const Json::Value& value) {
    if (value.isString()) {
        return value.asString();
    }
    // The session gives JSON null when the evaluated expression has no value.
    if (value.isNull()) {
        return "undefined";
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace

PageRunner::PageRunner(Runtime& runtime, ScriptRunner& runner, Session& session, std::string outDir,
                       std::FILE* out)
    : runtime_(runtime), runner_(runner), session_(session), outDir_(std::move(outDir)), out_(out) {
    runner_.setTouchRoute([this](TouchPhase phase, int id, float x, float y, std::string& message) {
        return touch(phase, id, x, y, message);
    });
}

PageRunner::~PageRunner() {
    // The route holds this object's address and the script runner lives longer, so it must not
    // stay installed.
    runner_.setTouchRoute({});
}

bool PageRunner::touch(TouchPhase phase, int id, float x, float y, std::string& message) {
    // The device's host asks the hit test when a finger goes down and keeps the answer for
    // the whole gesture.
    if (phase == TouchPhase::Began) {
        touchOnLayer_ = runtime_.hitTest(x, y);
        MOX_LOGI("moxhost", "a touch at %g, %g goes to the %s", x, y,
                 touchOnLayer_ ? "GL layer" : "page");
    }
    if (touchOnLayer_) {
        runtime_.touch(phase, id, x, y);
        // No message is set here; the reason for a failure is kept in the session.
        return session_.settle();
    }
    if (!session_.touch(pageTouchType(phase), id, x, y, message)) {
        if (message.empty()) {
            message = session_.message();
        }
        return false;
    }
    return true;
}

bool PageRunner::snapshot(const std::string& name, std::string& message) {
    // Read before the screenshot, because waiting for that answer can run page commands and
    // callbacks.
    const platform::RgbaImage layer = runner_.frameImage();
    platform::RgbaImage page;
    if (!session_.screenshot(page, message)) {
        return false;
    }
    const platform::RgbaImage picture = compositeOver(layer, page);
    // An empty picture is reported as a size mismatch, so the message carries both sizes.
    if (picture.empty()) {
        message = "the page's screenshot is " + std::to_string(page.width) + "x" +
                  std::to_string(page.height) + ", the GL layer " + std::to_string(layer.width) +
                  "x" + std::to_string(layer.height);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir_, ec);
    const std::filesystem::path dir(outDir_);
    // Drops the last four characters, the extension: shot.png gives the stem shot and the second
    // file shot-layer.png.
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string picturePath = (dir / name).string();
    const std::string layerPath = (dir / (stem + "-layer.png")).string();
    if (ec || !platform::writePngFile(picturePath, picture, false) ||
        !platform::writePngFile(layerPath, layer, true)) {
        message = "cannot write the snapshot " + picturePath;
        return false;
    }
    return true;
}

bool PageRunner::evaluate(const std::string& expression, std::string& message) {
    Json::Value value;
    if (!session_.evaluate(expression, value, message)) {
        // Settling after the expression can fail without a message; the reason is then the
        // session's.
        if (message.empty()) {
            message = session_.message();
        } else {
            message = "evaluate: " + message;
        }
        return false;
    }
    const std::string line = valueText(value) + "\n";
    std::fputs(line.c_str(), out_);
    // Flushed at once, so that a reader on a pipe sees the value before later steps run.
    std::fflush(out_);
    return true;
}

bool PageRunner::runStep(const ScriptStep& step, ScriptError& error) {
    error.line = step.line;
    bool done = false;
    switch (step.kind) {
        case StepKind::Snapshot:
            done = snapshot(step.text, error.message);
            break;
        case StepKind::Evaluate:
            done = evaluate(step.text, error.message);
            break;
        default:
            // A host step that fails is not settled, so its own error stays the one reported.
            done = runner_.runStep(step, error) && session_.settle() &&
                   session_.failure() == Failure::None;
            break;
    }
    if (!done && error.message.empty()) {
        error.message = session_.message();
    }
    return done;
}

bool PageRunner::run(const std::vector<ScriptStep>& steps, ScriptError& error) {
    for (const ScriptStep& step : steps) {
        if (!runStep(step, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace moxhost::page
