// Another program holding an SQLite file's write lock: its own connection opens
// the file and begins an immediate transaction, held until release() or the end
// of the scope. Header only: the suites that use it link SQLite themselves.
#pragma once

#include <sqlite3.h>

#include <string>

namespace caixing::testing {

class HeldWriteLock {
public:
    explicit HeldWriteLock(const std::string& path) {
        held_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
                sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldWriteLock() { release(); }
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

    bool held() const { return held_; }
    // Lets go of the lock and closes the connection. False when the lock was
    // held and could not be given up.
    bool release() {
        bool ok = true;
        if (held_) ok = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
        held_ = false;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        return ok;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace caixing::testing
