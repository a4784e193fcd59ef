// A BatchSystem for workflow tests: serves a fixed job list (or a fixed
// failure) and records what the workflow asked of it.
#ifndef VARLO_VARLO_TESTING_FAKE_BATCH_SYSTEM_H_
#define VARLO_VARLO_TESTING_FAKE_BATCH_SYSTEM_H_

#include <optional>
#include <string>
#include <vector>

#include "varlo/batchsystem.h"

namespace varlo::testing {

class FakeBatchSystem : public BatchSystem {
 public:
  std::vector<Job> jobs;
  std::optional<platform::Error> list_error;
  std::string job_data = "#!/bin/bash\n";
  std::optional<platform::Error> job_data_error;
  nest::Variables variables;

  // What was asked.
  std::vector<bool> list_calls;  // the `all` argument of each ListJobs
  std::vector<std::string> cancelled;
  std::vector<std::string> submitted;
  std::vector<batchsystem::Job> requests;
  std::vector<std::pair<std::string, int64_t>> shells;

  platform::Status Cancel(const std::string& job_name) override {
    cancelled.push_back(job_name);
    return {};
  }
  platform::Result<std::string> JobData(const batchsystem::Job& request) override {
    requests.push_back(request);
    if (job_data_error) return platform::Fail(*job_data_error);
    return job_data;
  }
  platform::Result<std::vector<Job>> ListJobs(bool all) override {
    list_calls.push_back(all);
    if (list_error) return platform::Fail(*list_error);
    return jobs;
  }
  nest::Variables NestVariables() override { return variables; }
  platform::Status Shell(const std::string& job_name, int64_t node_index) override {
    shells.emplace_back(job_name, node_index);
    return {};
  }
  platform::Status Submit(const std::string& job_script) override {
    submitted.push_back(job_script);
    return {};
  }
};

// A job entry with the fields most tests care about.
inline Job MakeJob(std::string name, std::string state, int64_t created_unix) {
  Job j;
  j.Name = std::move(name);
  j.State = std::move(state);
  j.CreationTime = platform::Time{created_unix, 0, 0};
  return j;
}

}  // namespace varlo::testing

#endif  // VARLO_VARLO_TESTING_FAKE_BATCH_SYSTEM_H_
