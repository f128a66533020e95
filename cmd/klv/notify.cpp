// notify: the agent's notifications.
#include <memory>
#include <string>

#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/paging.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

// Only unread notifications unless --all is true (--all=false is the default).
text::Result<void> listNotifications(const Api& api, cli::Cmd& cmd, const cli::Args&,
                                     const cli::Streams& out) {
  std::string path = "/notifications?" + pagingQuery(cmd);
  if (!cmd.getBool("all")) path += "&unread=true";
  return api.request(out, "GET", path);
}

text::Result<void> markRead(const Api& api, cli::Cmd&, const cli::Args& args,
                            const cli::Streams& out) {
  return api.requestAt(out, "POST", "/notifications/", args[0], "/read");
}

// Extra words are ignored: they do not narrow the marking to a thread.
text::Result<void> markAllRead(const Api& api, cli::Cmd&, const cli::Args&,
                               const cli::Streams& out) {
  return api.request(out, "POST", "/notifications/read-all");
}

text::Result<void> markThreadRead(const Api& api, cli::Cmd&, const cli::Args& args,
                                  const cli::Streams& out) {
  return api.requestAt(out, "POST", "/notifications/read-by-thread/", args[0]);
}

}  // namespace

std::unique_ptr<cli::Cmd> notifyCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("notify", "Manage notifications");

  auto list = leafCmd("list", "List notifications", api.action(listNotifications));
  addPagingFlags(*list);
  list->flags().addBool("all", false, "Include read notifications");

  group->add(std::move(list));
  group->add(idCmd("read <id>", "Mark notification as read", api.action(markRead)));
  group->add(leafCmd("read-all", "Mark all notifications as read", api.action(markAllRead)));
  group->add(idCmd("read-thread <thread-id>", "Mark all notifications for a thread as read",
                   api.action(markThreadRead)));
  return group;
}

}  // namespace klv
