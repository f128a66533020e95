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
text::Result<Request> listNotifications(const cli::Cmd& cmd, const cli::Args&) {
  // The query is never empty, because pagingQuery writes both numbers even at their defaults. That
  // is why the next line can append with a plain "&".
  std::string path = "/notifications?" + pagingQuery(cmd);
  // Without flags the path becomes /notifications?limit=20&offset=0&unread=true; with --all the
  // last parameter is left out rather than sent as false.
  if (!cmd.getBool("all")) path += "&unread=true";
  return Request{"GET", std::move(path), std::nullopt};
}

text::Result<Request> markRead(const cli::Cmd&, const cli::Args& args) {
  // The id here is a notification's, unlike in markThreadRead, which takes a thread's. For id 7
  // the parts are "/notifications/", "7" and "/read".
  return requestAt("POST", "/notifications/", args[0], "/read");
}

// Extra words are ignored: they do not narrow the marking to a thread.
text::Result<Request> markAllRead(const cli::Cmd&, const cli::Args&) {
  return Request{"POST", "/notifications/read-all", std::nullopt};
}

text::Result<Request> markThreadRead(const cli::Cmd&, const cli::Args& args) {
  return requestAt("POST", "/notifications/read-by-thread/", args[0]);
}

}  // namespace

std::unique_ptr<cli::Cmd> notifyCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("notify", "Manage notifications");

  auto list = leafCmd("list", "List notifications", api.action(listNotifications));
  addPagingFlags(*list);
  // listNotifications looks this flag up by its name, so the two strings must stay equal.
  list->flags().addBool("all", false, "Include read notifications");

  group->add(std::move(list));
  // idCmd guarantees the args[0] that markRead uses, and likewise for read-thread below; read-all
  // reads no argument and so is a plain leaf.
  group->add(idCmd("read <id>", "Mark notification as read", api.action(markRead)));
  group->add(leafCmd("read-all", "Mark all notifications as read", api.action(markAllRead)));
  group->add(idCmd("read-thread <thread-id>", "Mark all notifications for a thread as read",
                   api.action(markThreadRead)));
  return group;
}

}  // namespace klv
