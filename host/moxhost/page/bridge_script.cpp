/*
 * Supplies both halves of the command round trip as JavaScript text: the script that sends a
 * numbered command out of the page, and the expression that later hands the reply back under the
 * same number.
 */
#include "host/moxhost/page/bridge_script.h"

#include <json/json.h>

namespace moxhost::page {

// The resolver is stored before the command leaves, so even an immediate reply finds it.
// __moxReply removes the entry before resolving, so a second reply with the same number does
// nothing.
const char* bridgeScript() {
    return R"js((function () {
  'use strict';
  var pending = {};
  var callbacks = {};
  var nextSequence = 1;
  var nativefn = {
    call: function (command) {
      return new Promise(function (resolve) {
        var sequence = nextSequence++;
        pending[sequence] = resolve;
        window.__moxCommand(JSON.stringify({sequence: sequence, command: String(command)}));
      });
    },
    setCallback: function (id, fn) { callbacks[id] = fn; },
    removeCallback: function (id) { delete callbacks[id]; },
    callCallback: function (id, value) {
      var fn = callbacks[id];
      if (typeof fn === 'function') {
        fn(value);
      }
    }
  };
  Object.defineProperty(window, '__moxReply', {
    value: function (sequence, reply) {
      var resolve = pending[sequence];
      delete pending[sequence];
      if (resolve) {
        resolve(reply);
      }
    }
  });
  // Kept on whatever $ the page has, also when the page sets its own $ later.
  var dollar = window.$ || {};
  dollar.nativefn = nativefn;
  Object.defineProperty(window, '$', {
    configurable: true,
    get: function () { return dollar; },
    set: function (value) {
      dollar = value;
      if (value !== null && (typeof value === 'object' || typeof value === 'function') &&
          !value.nativefn) {
        value.nativefn = nativefn;
      }
    }
  });
})();
)js";
}

std::string replyExpression(int sequence, const std::string& reply) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Writing the reply as a JSON string escapes quotes and line breaks, so it cannot end the
    // literal early: sequence 3 with reply a"b gives window.__moxReply(3, "a\"b").
    return "window.__moxReply(" + std::to_string(sequence) + ", " +
           Json::writeString(builder, Json::Value(reply)) + ")";
}

}  // namespace moxhost::page
