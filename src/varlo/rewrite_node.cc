/*
 * Decides how job-node names are rewritten by running hostname and searching its output. A domain
 * containing VARLO_RIZERADIVA_DOMAIN appends "opa"; otherwise a host name containing "zovez"
 * appends "-opa". Detection and application are separate, so a caller can detect once and apply
 * the result to many nodes.
 */
#include "varlo/rewrite_node.h"

#include "platform/process.h"

namespace varlo {

namespace {
// A failing hostname is no error here: whatever it printed is judged.
bool HostnameContains(const std::vector<std::string>& argv, const std::string& needle) {
  return platform::CombinedOutput(argv).output.find(needle) != std::string::npos;
}
}  // namespace

bool isRizerAdiVa() { return HostnameContains({"hostname", "-d"}, VARLO_RIZERADIVA_DOMAIN); }

bool isZovez() { return HostnameContains({"hostname"}, "zovez"); }

NodeRewrite DetectNodeRewrite() {
  // A machine matching both checks gets "opa", because this check comes first.
  if (isRizerAdiVa()) return NodeRewrite::kOpa;
  if (isZovez()) return NodeRewrite::kDashOpa;
  return NodeRewrite::kNone;
}

std::string ApplyNodeRewrite(const std::string& node, NodeRewrite rewrite) {
  switch (rewrite) {
    case NodeRewrite::kOpa: return node + "opa";
    case NodeRewrite::kDashOpa: return node + "-opa";
    case NodeRewrite::kNone: break;
  }
  return node;
}

std::string RewriteNode(const std::string& node) { return ApplyNodeRewrite(node, DetectNodeRewrite()); }

}  // namespace varlo
