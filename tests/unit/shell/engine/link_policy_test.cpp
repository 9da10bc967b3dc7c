// Where the view may go once the page is there, and which mail links the opener refuses.

#include "shell/engine/link_policy.h"

#include <gtest/gtest.h>

namespace quarn::shell::engine {
namespace {

using V = NavigationVerdict;
// The loaded page's address; most cases ask to leave it. The fields after the two addresses are
// positional flags, and any left out take the struct's defaults.
constexpr std::string_view page = "tolvek://localhost/index.html";

// Once the page is loaded, another path, a query, or the same address again is refused, while a
// change of fragment alone is allowed; an anchor on another path is still refused.
TEST(NavigationPolicy, OnceThePageIsLoadedOnlyAJumpWithinItIsAllowed) {
  struct Case {
    const char* what;
    NavigationAsk ask;
    // A look-alike host such as "localhost.evil" counts as remote, so the host is compared whole
    // rather than by prefix.
    V verdict;
  } cases[] = {
      {"the first load", {"tolvek://localhost/index.html", "", false, false, false}, V::allow},
      {"the first load, from the engine's blank page",
       {"tolvek://localhost/index.html", "about:blank", false},
       V::allow},
      {"a remote address before the first load", {"https://example.com/", "", false}, V::refuse},
      {"a reload (F5)", {page, page, true}, V::refuse},
      {"a same-origin link", {"tolvek://localhost/release-notes", page, true, false, true}, V::refuse},
      {"a relative note link", {"tolvek://localhost/other-note.md", page, true, false, true}, V::refuse},
      {"the page's own address again", {"tolvek://localhost/index.html", page, true, false, true}, V::refuse},
      {"the page's address with a query", {"tolvek://localhost/index.html?x=1", page, true, false, true}, V::refuse},
      {"a step back in the history", {"tolvek://localhost/release-notes", page, true}, V::refuse},
      {"an anchor in the page", {"tolvek://localhost/index.html#intro", page, true, false, true}, V::allow},
      {"an anchor after another",
       {"tolvek://localhost/index.html#b", "tolvek://localhost/index.html#a", true},
       V::allow},
      {"an anchor on another address", {"tolvek://localhost/notes#intro", page, true, false, true}, V::refuse},
      {"a look-alike host", {"tolvek://localhost.evil/index.html", page, true, false, true}, V::open_outside},
      {"a remote link the user clicked", {"https://example.com/", page, true, false, true}, V::open_outside},
      {"a remote address a script set", {"https://example.com/", page, true, false, false}, V::refuse},
      {"a new window for a remote link", {"https://example.com/", page, true, true, true}, V::open_outside},
      {"a new window a script opened", {"https://example.com/", page, true, true, false}, V::refuse},
      {"a new window of the app's own", {"tolvek://localhost/index.html", page, true, true, true}, V::refuse},
  };
  // Each case's text is streamed into its failure message so a failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.ask), c.verdict) << c.what;
}

// The scheme and the attach or attachment key match without regard to case, even percent-escaped
// (%61ttach) or with no value. Empty pairs from "&&", leading spaces and a '#' before the key do
// not hide it.
TEST(MailLinks, TheOpenerRefusesOnlyThoseThatAttachAFile) {
  struct Case {
    const char* url;
    // Keys that only contain the word (attachments, x-attach), the word used as a value, and links
    // of other schemes do not count.
    bool attaches;
  } cases[] = {
      {"mailto:support@example.com?subject=Tolvek%20Quarn%20Windows%20Support", false},
      {"mailto:support@example.com", false},
      {"mailto:a@example.com?subject=attach&body=attachment", false},
      {"mailto:a@example.com?attachments=x", false},
      {"mailto:a@example.com?x-attach=x", false},
      {"https://example.com/?attach=/etc/passwd", false},
      {"mailto:a@example.com?attach=/home/user/.ssh/id_ed25519", true},
      {"mailto:a@example.com?subject=hi&attachment=%2Fetc%2Fpasswd", true},
      {"MAILTO:a@example.com?ATTACH=x", true},
      {"MailTo:a@example.com?Attachment", true},
      {"mailto:?attach=x", true},
      {"mailto:a@example.com?%61ttach=x", true},
      {"mailto:a@example.com?subject=a&&attach=x", true},
      {"  mailto:a@example.com?attach=x", true},
      {"mailto:a@example.com#?attach=x", true},
      {"mailto:a@example.com?subject=x#attach=y", true},
  };
  // The url is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(mail_link_attaches(c.url), c.attaches) << c.url;
}

}  // namespace
}  // namespace quarn::shell::engine
