#pragma once
// What a part that renders offline on a thread of its own (a loop render)
// tells its host: whether such a render is still under way, so that a host
// that ends a run waits for it (any thread may ask), and a way to stop it.
// The render drives other parts of its tree: whoever takes the tree apart
// stops it first (the patch's node array does, on every part it owns).

class ZqOfflineRenderer
{
public:
    virtual ~ZqOfflineRenderer() = default;
    // True from the render's start until the part's idle pass released it.
    virtual bool isOfflineRenderRunning() const noexcept = 0;
    // Stops a render under way and waits for its thread to end; nothing when
    // none runs. Idle thread; never from the render's own thread.
    virtual void stopOfflineRender() = 0;
};
