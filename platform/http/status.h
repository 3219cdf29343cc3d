#pragma once
// The reason phrases of the HTTP statuses this process answers with. Pure; any thread.

namespace platform::http {

// The phrase for status (e.g. "Not Found" for 404); "" for a status not in the table.
const char* reasonPhrase(int status);

}  // namespace platform::http
