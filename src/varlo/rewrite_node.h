// The host name under which this machine reaches a job node. On some
// clusters the login nodes must use a node's fast-network name instead.
#ifndef VARLO_VARLO_REWRITE_NODE_H_
#define VARLO_VARLO_REWRITE_NODE_H_

#include <string>

namespace varlo {

// How this machine names job nodes. Deciding it runs "hostname" once or twice.
enum class NodeRewrite { kNone, kOpa, kDashOpa };
NodeRewrite DetectNodeRewrite();
std::string ApplyNodeRewrite(const std::string& node, NodeRewrite rewrite);

// On a RizerADI-VA machine (its domain in "hostname -d"): node + "opa"; on a
// machine whose "hostname" contains "zovez": node + "-opa"; else node.
// Asks the machine afresh on every call.
std::string RewriteNode(const std::string& node);

bool isRizerAdiVa();
bool isZovez();

}  // namespace varlo

#endif  // VARLO_VARLO_REWRITE_NODE_H_
