#pragma once

namespace hallwick::test
{
/**
    The display's own pointer, moved and pressed through the X server's XTEST extension: the events
    reach whatever window lies under the pointer exactly as a person's mouse would, including a
    plug-in's window embedded in a host's. Kept apart from JUCE (the X headers' macros clash with it).
*/
class ServerPointer
{
public:
    ServerPointer();
    ~ServerPointer();
    ServerPointer (const ServerPointer&) = delete;
    ServerPointer& operator= (const ServerPointer&) = delete;

    /** False without a display or without XTEST on it. */
    bool usable() const { return display != nullptr; }
    /** Moves the pointer to a point of the whole screen. */
    void moveTo (int x, int y);
    /** Presses or releases the left button where the pointer is. */
    void leftButton (bool down);

private:
    void* display = nullptr;
};
} // namespace hallwick::test
