#include "vault_session/vault_session.h"

namespace quarn::vault_session {

void vault_session_lock(const VaultSession& session) {
  if (auto guard = session.lock()) (*guard)->reset();
}

bool vault_session_is_unlocked(const VaultSession& session) {
  auto guard = session.lock();
  return guard && (*guard)->has_value();
}

}  // namespace quarn::vault_session
