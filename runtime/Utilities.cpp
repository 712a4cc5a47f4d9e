#include "runtime/Utilities.h"

namespace zorv {

ZORVdump::DUMP_TYPE ZORVdump::s_type = ZORVdump::DUMP_NONE;
ZORVdump::DUMP_SAVE_COND ZORVdump::s_condition = ZORVdump::SAVE_NEVER;
bool ZORVdump::s_saved = false;
std::string ZORVdump::s_notification;
std::string ZORVdump::s_request;
std::string ZORVdump::s_requestTitle;

void ZORVdump::installUnhandledExceptionFilter(DUMP_TYPE type, DUMP_SAVE_COND condition,
                                               std::string notification, std::string request,
                                               std::string requestTitle) {
  // Nothing to install on Linux; the settings are only kept.
  s_type = type;
  s_condition = condition;
  s_notification = std::move(notification);
  s_request = std::move(request);
  s_requestTitle = std::move(requestTitle);
}

}  // namespace zorv
