#pragma once
// The page's side of the bridge to the runtime, injected before the page's own scripts run.
// It gives the page the object a host provides, $.nativefn:
//   $.nativefn.call(command)        hands the command text "name{json}" to the runtime and
//                                   returns a promise of its synchronous reply (a string,
//                                   empty for every command but "processAnimation")
//   $.nativefn.setCallback(id, fn)  fn(value) is called for each callback URL of that id
//   $.nativefn.removeCallback(id)
//   $.nativefn.callCallback(id, json)
//                                   what the runtime's callback URLs call
// A page that brings its own $ (defined before or after) keeps it: nativefn is added to it.

#include <string>

namespace moxhost::page {

// The name of the binding (a global function of the page) through which commands leave it.
inline constexpr const char* kCommandBinding = "__moxCommand";

// The script text.
const char* bridgeScript();

// The expression that resolves the promise of command sequence with reply.
std::string replyExpression(int sequence, const std::string& reply);

}  // namespace moxhost::page
