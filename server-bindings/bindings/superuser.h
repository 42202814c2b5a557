#pragma once

namespace orvikx::bindings::superuser {

// Whether the current user is a superuser. May throw guard::ServerError.
bool is_superuser();

}  // namespace orvikx::bindings::superuser
