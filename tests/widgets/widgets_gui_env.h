// The widget window tests' world: one private X server, one application
// object and one main window for the whole test program (the toolkit allows
// one application per process, so every *_gui_test.cpp of this folder
// shares it).
#pragma once

#include <fx.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace widgets_gui_test {

class widgets_env : public ::testing::Environment {
 public:
  static inline FX::FXApp* app = nullptr;
  static inline FX::FXMainWindow* window = nullptr;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xserver = fork();
    ASSERT_GE(xserver, 0);
    if (xserver == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    static char arg0[] = "widgets_gui_test";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    app = new FX::FXApp("widgets_gui_test", "test");
    app->init(argc, argv, TRUE);
    window = new FX::FXMainWindow(app, "widgets", nullptr, nullptr, FX::DECOR_ALL, 0, 0, 300, 300);
    app->create();
  }

  void TearDown() override {
    delete app;
    app = nullptr;
    window = nullptr;
    if (xserver > 0) {
      kill(xserver, SIGTERM);
      waitpid(xserver, nullptr, 0);
    }
  }

  // Handles whatever events are waiting, paints what is dirty and waits for
  // the server to have drawn it.
  static void pump() {
    for (int i = 0; i < 10; ++i) {
      app->runWhileEvents();
      app->repaint();
      app->flush(true);
      usleep(1000);
    }
  }

 private:
  pid_t xserver = 0;
};

// Registered once for the whole program, whichever file includes this first.
inline const ::testing::Environment* const registered_env = ::testing::AddGlobalTestEnvironment(new widgets_env);

}  // namespace widgets_gui_test
