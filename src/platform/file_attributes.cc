// Carrying a file's permissions (its mode and POSIX ACL) and its extended
// attributes over to the file that replaces it. The system's libraries do
// the copying: they know which attributes belong to the permissions, which
// must never be copied (see /etc/xattr.conf) and how an ACL's mask relates
// to the group bits of the mode.
#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/file_internal.h"

namespace {

// The libraries report each failure through this context; it keeps the
// first failure's attribute and errno and counts them all.
struct LossContext {
  error_context base;  // first, so that the library's pointer is ours
  AttributeLoss* loss;
  const char* what;  // the name given when the message names no attribute
};

// "setting attribute %s for %s", "getting attribute %s of %s": the first
// argument is the attribute; other messages (a listing that failed, the
// permissions) name none.
void RecordLoss(error_context* context, const char* format, ...) {
  const int error = errno;
  auto* c = reinterpret_cast<LossContext*>(context);
  AttributeLoss& loss = *c->loss;
  if (loss.count++ > 0) return;
  loss.error = error;
  const char* name = c->what;
  const char* conversion = std::strchr(format, '%');
  if (conversion != nullptr && conversion - format >= 10 &&
      std::strncmp(conversion - 10, "attribute ", 10) == 0 && std::strncmp(conversion, "%s", 2) == 0) {
    va_list arguments;
    va_start(arguments, format);
    name = va_arg(arguments, const char*);
    va_end(arguments);
  }
  (void)file_layer::CopyName(loss.first, sizeof loss.first, name != nullptr ? name : c->what);
}

// Names are given to the messages as they are.
const char* Unquoted(error_context*, const char* name) { return name; }

}  // namespace

namespace file_layer {

void CopyFileAttributes(const char* from, const char* to, AttributeLoss* loss) {
  const int saved = errno;
  LossContext permissions{{RecordLoss, Unquoted, nullptr}, loss, "ACL"};
  (void)perm_copy_file(from, to, &permissions.base);
  LossContext attributes{{RecordLoss, Unquoted, nullptr}, loss, "extended attributes"};
  (void)attr_copy_file(from, to, nullptr, &attributes.base);
  errno = saved;
}

}  // namespace file_layer
