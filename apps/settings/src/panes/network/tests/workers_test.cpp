// The workers' jobs against a scripted broker, dispatcher and device: what
// each asks, what it answers, and that no password outlives its job.

#include "panes/network/workers.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes.h"

namespace settings::panes::network {
namespace {

using testing::FakeBackend;
using testing::FakeContinuity;
using testing::FakeDispatcher;
using Reply = FakeContinuity::Reply;

// The device's list holds "Harbour", in range and not in use.
std::shared_ptr<FakeBackend> harbour_in_range() {
  // The third field is the state the job reads. It is 0 for Harbour, so the list check lets the
  // job go on; Lindenhof's 1 would read as in use.
  auto backend = std::make_shared<FakeBackend>();
  backend->wifi = std::vector<net::WifiNetwork>{{"Lindenhof", true, 1, 3}, {"Harbour", true, 0, 2}};
  return backend;
}

// Fresh fakes for one job. A test that reuses a Road across runs sees the broker's and the
// dispatcher's records pile up.
struct Road {
  std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
  std::shared_ptr<FakeContinuity> continuity = std::make_shared<FakeContinuity>();
  std::shared_ptr<FakeBackend> backend = harbour_in_range();

  // Builds a WifiConnectJob from the road's fakes and runs it synchronously on this thread. Mode
  // byte 1 or 2 gives share mode 0 or 1; any other byte gives none.
  JobResult run(std::uint8_t mode_byte, std::optional<std::string> password, bool lookup) {
    WifiConnectJob job{
        "Harbour",  password ? std::optional(SecretText::copy_of(*password)) : std::nullopt,
        mode_byte,  lookup,
        dispatcher, continuity,
        backend};
    // The job is passed by reference, so the wipe done inside the worker is visible here.
    JobResult result = run_wifi_connect(job);
    // The worker's copy of the password is gone once it answers.
    if (job.password) {
      // This holds whichever branch produced the result, since the worker wipes the password on
      // every path.
      EXPECT_TRUE(job.password->empty());
    }
    return result;
  }
};

// Flattens each result into one line for comparison. A note or reason is added after ": " only
// when present, so a PasswordNeeded without a reason reads "password needed".
std::string describe(const JobResult& result) {
  struct Visit {
    std::string operator()(const job::Failed& r) const { return "failed: " + r.error; }
    std::string operator()(const job::Connected& r) const {
      return "connected" + (r.note ? ": " + *r.note : std::string());
    }
    std::string operator()(const job::PasswordNeeded& r) const {
      return "password needed" + (r.reason ? ": " + *r.reason : std::string());
    }
    std::string operator()(const job::Sealed& r) const { return "sealed: " + r.network; }
    std::string operator()(const job::Done& r) const { return "done: " + r.text; }
  };
  // std::visit needs a handler for every alternative, so a new JobResult alternative stops this
  // from compiling until it is described.
  return std::visit(Visit{}, result);
}

TEST(NetworkWorkersTest, ModeBytesOneAndTwoAreTheTwoShareModes) {
  EXPECT_EQ(continuity_mode(1), 0);
  EXPECT_EQ(continuity_mode(2), 1);
  // Bytes 0, 3 and 255 stand in for every byte other than 1 and 2, including both ends of the
  // range.
  for (std::uint8_t other : {0, 3, 255}) EXPECT_EQ(continuity_mode(other), std::nullopt);
}

TEST(NetworkWorkersTest, ConnectWithLookupAnswersByTheBrokersReply) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  // Failed and Unavailable both pass on the fake broker's text. Sealed is not a valid answer to a
  // lookup and turns into the invalid-lookup reason.
  const Case cases[] = {
      {Reply::Found, "connected: Used the sealed password from your certified devices."},
      {Reply::NotFound, "password needed"},
      {Reply::Failed, "password needed: broker says no"},
      {Reply::Unavailable, "password needed: broker says no"},
      {Reply::Sealed,
       "password needed: the Wi-Fi continuity service returned an invalid lookup reply"},
  };
  for (const auto& c : cases) {
    Road road;
    road.continuity->lookup = c.reply;
    // Mode byte 2 with lookup and no typed password takes the lookup branch, so the broker sees
    // mode 1.
    EXPECT_EQ(describe(road.run(2, std::nullopt, true)), c.expected);
    ASSERT_EQ(road.continuity->seen.size(), 1u);
    EXPECT_EQ(road.continuity->seen[0].kind, "lookup");
    EXPECT_EQ(road.continuity->seen[0].mode, 1);
    // Only a found password joins.
    EXPECT_EQ(road.dispatcher->connects.size(), c.reply == Reply::Found ? 1u : 0u);
  }
  // Mode byte 1 reaches the broker as mode 0, and the passphrase the fake returns is the one the
  // dispatcher receives.
  Road found;
  found.continuity->lookup = Reply::Found;
  found.run(1, std::nullopt, true);
  EXPECT_EQ(found.continuity->seen[0].mode, 0);
  EXPECT_EQ(found.dispatcher->connects[0].password, "sealed-secret-1");
  // A failed join with a found password is reported as Failed, not as a request for a password.
  found.dispatcher->result = kalu_ui::fail("association timed out");
  EXPECT_EQ(describe(found.run(1, std::nullopt, true)), "failed: association timed out");
}

// The job judges the network as the list reads when it runs, whatever the
// row pressed showed: in use, it joins nothing and sends no password; gone
// from the list, or with no list to judge by, it fails naming it.
TEST(NetworkWorkersTest, ConnectJudgesTheNetworkAsTheListReadsWhenItRuns) {
  struct Case {
    const char* name;
    // Rewrites the device's list before the run, standing in for a change made after the row was
    // shown.
    std::function<void(FakeBackend&)> device;
    std::string expected;
  };
  const Case cases[] = {
      {"joined by another program",
       [](FakeBackend& b) {
         b.wifi = std::vector<net::WifiNetwork>{{"Harbour", true, 1, 2}};
       },
       "done: Already connected to Harbour."},
      {"gone from the list",
       [](FakeBackend& b) {
         b.wifi = std::vector<net::WifiNetwork>{{"Lindenhof", true, 1, 3}};
       },
       "done: Could not connect to Harbour: it is no longer in the Wi-Fi list."},
      {"no list", [](FakeBackend& b) { b.wifi = kalu_ui::fail("scan failed"); },
       "failed: the Wi-Fi list could not be read: scan failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs once with lookup and no typed password, and once with a typed password and no
    // lookup, covering both branches past the list check.
    for (bool typed : {false, true}) {
      Road road;
      c.device(*road.backend);
      // The broker is set to answer Found, so a lookup that slipped past the list check would show
      // up as a join.
      road.continuity->lookup = Reply::Found;
      EXPECT_EQ(describe(road.run(
                    2, typed ? std::optional<std::string>("tide-and-rope") : std::nullopt, !typed)),
                c.expected);
      EXPECT_TRUE(road.dispatcher->connects.empty());
      EXPECT_TRUE(road.continuity->seen.empty());
    }
  }
}

TEST(NetworkWorkersTest, WithoutAUsableModeTheBrokerIsNeverAsked) {
  Road road;
  // Mode byte 0 gives no mode, so the lookup is skipped and no join is attempted.
  EXPECT_EQ(describe(road.run(0, std::nullopt, true)), "password needed");
  // An open network: no password, no lookup, no sharing.
  EXPECT_EQ(describe(road.run(1, std::nullopt, false)), "connected");
  // A typed password on a network without a share mode joins but is not shared.
  EXPECT_EQ(describe(road.run(0, "tide-and-rope", false)), "connected");
  EXPECT_TRUE(road.continuity->seen.empty());
  // Only the second and third runs joined. The first stopped at PasswordNeeded.
  ASSERT_EQ(road.dispatcher->connects.size(), 2u);
  EXPECT_EQ(road.dispatcher->connects[0].password, std::nullopt);
  EXPECT_EQ(road.dispatcher->connects[1].password, "tide-and-rope");
}

TEST(NetworkWorkersTest, ATypedPasswordIsSealedAfterTheJoin) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  const Case cases[] = {
      {Reply::Sealed, "connected: Password sealed for your certified devices."},
      {Reply::Failed, "connected: Password could not be shared: broker says no"},
      {Reply::Unavailable, "connected: Password could not be shared: broker says no"},
      {Reply::Found,
       "connected: Password could not be shared: the continuity service returned an invalid "
       "reply."},
      {Reply::NotFound,
       "connected: Password could not be shared: the continuity service returned an invalid "
       "reply."},
  };
  for (const auto& c : cases) {
    Road road;
    road.continuity->seal = c.reply;
    // Mode byte 1 with a typed password and no lookup takes the join-then-seal branch.
    EXPECT_EQ(describe(road.run(1, "tide-and-rope", false)), c.expected);
    ASSERT_EQ(road.continuity->seen.size(), 1u);
    EXPECT_EQ(road.continuity->seen[0].kind, "seal");
    // The broker receives its own copy of the passphrase, even though the job's copy is wiped
    // before run returns.
    EXPECT_EQ(road.continuity->seen[0].passphrase, "tide-and-rope");
  }
  // A join that fails shares nothing.
  Road refused;
  refused.dispatcher->result = kalu_ui::fail("wrong password");
  // The dispatcher's error is passed on as it stands.
  EXPECT_EQ(describe(refused.run(1, "tide-and-rope", false)), "failed: wrong password");
  EXPECT_TRUE(refused.continuity->seen.empty());
}

TEST(NetworkWorkersTest, ProfileShareAnswersSealedOrAFailure) {
  const std::pair<Reply, std::string> cases[] = {
      {Reply::Sealed, "sealed: Lindenhof"},
      {Reply::Failed, "failed: broker says no"},
      {Reply::Unavailable, "failed: broker says no"},
      {Reply::Found, "failed: the Wi-Fi continuity service returned an invalid profile reply"},
      {Reply::NotFound, "failed: the Wi-Fi continuity service returned an invalid profile reply"},
  };
  for (const auto& [reply, expected] : cases) {
    // A plain FakeContinuity on the stack, because run_profile_share takes the broker by reference
    // and uses no thread.
    FakeContinuity continuity;
    continuity.profile = reply;
    EXPECT_EQ(describe(run_profile_share("wifi-1111-aaaa", continuity)), expected);
    EXPECT_EQ(continuity.seen.at(0).subject, "wifi-1111-aaaa");
  }
}

// The outcomes the started workers send, collected from the channel.
struct Outcomes {
  // Workers get the sending end. take drains the receiving end.
  Outcomes() : pair(kalu_ui::channel::queue<NetworkJobOutcome>()) {}
  std::pair<OutcomeSender, OutcomeReceiver> pair;
  std::vector<std::pair<std::string, std::string>> take() {
    std::vector<std::pair<std::string, std::string>> out;
    // This reads only what has already been sent, so it relies on the starter having run each job
    // before returning.
    for (auto got = pair.second.try_recv(); got.is_ready(); got = pair.second.try_recv()) {
      out.emplace_back(got.value().job.name(), describe(got.value().result));
    }
    return out;
  }
};

TEST(NetworkWorkersTest, FixedJobsReportUnderTheirNames) {
  auto backend = std::make_shared<FakeBackend>();
  // The outcome order below shows that each inline start runs its job to the end before returning:
  // only the start made after the status change fails.
  const lib::WorkerStarter threads = testing::inline_threads();
  Outcomes outcomes;
  start_mobile_profile_worker(threads, "Carrier", "internet.example", backend, outcomes.pair.first);
  const system_ops::modem::MobileSim sim{"/sim/0", "SIM 1"};
  // The first unlock reaches the modem, so the default fake lists /sim/0 as locked.
  start_sim_unlock_worker(threads, sim, SecretText::copy_of("2468"), backend, outcomes.pair.first);
  // With no SIM, the job fails before the modem's list is read.
  start_sim_unlock_worker(threads, std::nullopt, SecretText::copy_of("2468"), backend,
                          outcomes.pair.first);
  start_enterprise_worker(threads, EnterpriseJob{{}, SecretText::copy_of("corp-pass")}, backend,
                          outcomes.pair.first);
  // Set after four starts. Only the fifth job sees it.
  backend->job_status = kalu_ui::fail("modem busy");
  start_sim_unlock_worker(threads, sim, SecretText::copy_of("2468"), backend, outcomes.pair.first);
  EXPECT_EQ(outcomes.take(), (std::vector<std::pair<std::string, std::string>>{
                                 {"mobile profile", "done: Mobile profile created."},
                                 {"SIM", "done: SIM unlocked."},
                                 {"SIM", "failed: No SIM is available"},
                                 {"enterprise Wi-Fi", "done: Enterprise Wi-Fi connected."},
                                 {"SIM", "failed: modem busy"}}));
  // Without a SIM the modem was never asked.
  EXPECT_EQ(backend->sim_unlocks.load(), 2);
}

// The unlock judges the SIM as the modem lists it when it runs: one
// unlocked by another road since takes no PIN, one gone fails naming it.
TEST(NetworkWorkersTest, SimUnlockJudgesTheSimAsTheModemListsIt) {
  auto backend = std::make_shared<FakeBackend>();
  const lib::WorkerStarter threads = testing::inline_threads();
  Outcomes outcomes;
  const system_ops::modem::MobileSim shown{"/sim/0", "SIM 1 · Carrier"};
  // The third field marks the SIM as not locked.
  backend->sims = std::vector<system_ops::modem::MobileSim>{{"/sim/0", "SIM 1", false}};
  // The label shown on the page differs from the modem's own label, and the messages use the shown
  // one.
  start_sim_unlock_worker(threads, shown, SecretText::copy_of("2468"), backend,
                          outcomes.pair.first);
  backend->sims = std::vector<system_ops::modem::MobileSim>{};
  start_sim_unlock_worker(threads, shown, SecretText::copy_of("2468"), backend,
                          outcomes.pair.first);
  // A list that cannot be read makes the job fail with the modem's error as it stands.
  backend->sims = kalu_ui::fail("modem gone");
  start_sim_unlock_worker(threads, shown, SecretText::copy_of("2468"), backend,
                          outcomes.pair.first);
  EXPECT_EQ(outcomes.take(),
            (std::vector<std::pair<std::string, std::string>>{
                {"SIM", "done: SIM 1 · Carrier is already unlocked."},
                {"SIM", "done: Could not unlock SIM 1 · Carrier: the modem no longer lists it."},
                {"SIM", "failed: modem gone"}}));
  // None of the three runs sent a PIN, so no attempt was spent.
  EXPECT_EQ(backend->sim_unlocks.load(), 0);
  EXPECT_EQ(backend->last_pin, "");
}

TEST(NetworkWorkersTest, AThreadThatCannotStartEndsItsJobAsFailed) {
  auto backend = std::make_shared<FakeBackend>();
  Outcomes outcomes;
  // no_threads refuses every start, so the failure is sent from this thread before the call
  // returns.
  start_mobile_profile_worker(testing::no_threads(), "Carrier", "apn", backend,
                              outcomes.pair.first);
  EXPECT_EQ(outcomes.take(),
            (std::vector<std::pair<std::string, std::string>>{
                {"mobile profile",
                 "failed: the worker thread could not be started: Resource temporarily "
                 "unavailable"}}));
  auto [answer, receiver] = kalu_ui::channel::oneshot<ChooserAnswer>();
  // The chooser answers Error on its oneshot channel, and the backend's chooser is never opened.
  start_certificate_chooser(testing::no_threads(), backend, std::move(answer));
  auto got = receiver.try_recv();
  ASSERT_TRUE(got.is_ready());
  EXPECT_TRUE(std::holds_alternative<chooser::Error>(got.value()));
  EXPECT_EQ(backend->choosers.load(), 0);
}

TEST(NetworkWorkersTest, RealThreadsReportWithoutBeingJoined) {
  Road road;
  Outcomes outcomes;
  // A real worker thread that nobody joins. The outcome arrives only through the channel.
  start_wifi_connect_worker(&lib::try_spawn_worker,
                            WifiConnectJob{"Harbour", std::nullopt, 0, false, road.dispatcher,
                                           road.continuity, road.backend},
                            outcomes.pair.first);
  // Waits at most 60 seconds, so a worker that never reports fails the test instead of hanging it.
  auto got = outcomes.pair.second.recv_until(kalu_ui::Instant::now() + std::chrono::seconds(60));
  ASSERT_TRUE(got.is_ready());
  EXPECT_EQ(got.value().job.name(), "Harbour");
  // Mode byte 0, no password and no lookup take the open join, which reads as a plain "connected".
  EXPECT_EQ(describe(got.value().result), "connected");
}

}  // namespace
}  // namespace settings::panes::network
