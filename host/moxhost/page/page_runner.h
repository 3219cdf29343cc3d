#pragma once
// Runs a moxhost script against the runtime and the page together. Host lines run as in
// moxhost (through its ScriptRunner); around them the page is kept in step: after every frame
// and step the runtime's callbacks are run in the page and the commands they cause answered.
// Lines that differ from moxhost:
//   touches    (touch, down, move, up, tap, swipe) go to the runtime when its hit test wants
//              the point where the finger went down, otherwise to the page; the rest of that
//              gesture follows it there;
//   snapshot   NAME.png is the page's screenshot with the GL layer over it; the GL layer
//              alone (premultiplied RGBA, as drawn) goes to NAME-layer.png;
//   evaluate   runs an expression in the page and prints its value on stdout.

#include <cstdio>
#include <string>
#include <vector>

#include "host/moxhost/page/session.h"
#include "host/moxhost/runner.h"
#include "host/moxhost/runtime.h"
#include "host/moxhost/script.h"

namespace moxhost::page {

class PageRunner {
  public:
    // All outlive the runner; runner has been started. Values of evaluate lines go to out.
    PageRunner(Runtime& runtime, ScriptRunner& runner, Session& session, std::string outDir,
               std::FILE* out = stdout);
    ~PageRunner();
    PageRunner(const PageRunner&) = delete;
    PageRunner& operator=(const PageRunner&) = delete;

    // Runs every step in order. False at the first step that fails, with error filled; when
    // the page or browser made it fail, session.failure() tells why.
    bool run(const std::vector<ScriptStep>& steps, ScriptError& error);

  private:
    bool runStep(const ScriptStep& step, ScriptError& error);
    bool touch(TouchPhase phase, int id, float x, float y, std::string& message);
    bool snapshot(const std::string& name, std::string& message);
    bool evaluate(const std::string& expression, std::string& message);

    Runtime& runtime_;
    ScriptRunner& runner_;
    Session& session_;
    std::string outDir_;
    std::FILE* out_;
    bool touchOnLayer_ = false;  // where the current gesture goes
};

}  // namespace moxhost::page
