import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { emit, listen } from '@/lib/host/event';
import { invoke } from '@/lib/host/core';
import { FileTransferCard } from '@/features/files';
import * as hooks from '@/features/files/file-hooks';
import type { Message } from '@/features/messages';

vi.mock('@/lib/host/event', () => ({ emit: vi.fn(async () => undefined), listen: vi.fn(async () => () => undefined) }));
vi.mock('@/lib/host/core', () => ({ invoke: vi.fn() }));
vi.mock('@/lib/api-client', () => ({ apiGet: vi.fn(), apiPost: vi.fn(), getAuthHeaders: vi.fn() }));
vi.mock('@/lib/auth-hooks', () => ({ useCurrentUser: () => ({ data: { id: 'me' } }) }));
vi.mock('@/features/messages', () => ({ messageKeys: { all: [], conversation: () => [] } }));
vi.mock('@/lib/change-feed', () => ({ joinChangeFeed: () => () => undefined }));
vi.mock('@/features/files/file-hooks', () => {
  const action = () => ({ mutate: vi.fn(), isPending: false });
  const accept = action();
  const decline = action();
  const cancel = action();
  const download: { mutate: ReturnType<typeof vi.fn>; data?: string } = action();
  return {
    useAcceptFileTransfer: () => accept,
    useDeclineFileTransfer: () => decline,
    useCancelFileTransfer: () => cancel,
    useDownloadFile: () => download,
    useFileTransferByMessage: vi.fn(),
    offerFile: vi.fn(),
    useInitiateFileTransfer: vi.fn(),
  };
});

const message = (senderId: string): Message =>
  ({
    id: 'm1',
    conversationId: 'c1',
    senderId,
    content: 'file',
    messageType: 'file',
    metadata: { fileTransferRequest: { filename: 'photo.png', size: 2048, mimeType: 'image/png' } },
    createdAt: '',
  }) as Message;

function withRecord(status: string | null) {
  vi.mocked(hooks.useFileTransferByMessage).mockReturnValue({
    data: status ? { id: 't1', status, filename: 'photo.png' } : undefined,
  } as never);
}

describe('FileTransferCard', () => {
  beforeEach(() => vi.mocked(emit).mockClear());

  it("shows the file, and the receiver's labels run by click and by their Alt shortcut while focused", () => {
    withRecord('pending');
    render(<FileTransferCard message={message('other')} />);
    expect(screen.getByText('photo.png')).toBeInTheDocument();
    expect(screen.getByText('(2.00 KB)')).toBeInTheDocument();
    expect(screen.getByAltText('File type icon')).toHaveAttribute('src', '/file-icons/image.png');
    const accept = screen.getByRole('button', { name: /Accept/ });
    fireEvent.keyDown(accept, { key: 'w', altKey: true });
    expect(hooks.useAcceptFileTransfer().mutate).toHaveBeenCalledWith('t1');
    fireEvent.keyDown(screen.getByRole('button', { name: /Decline/ }), { key: 'q', altKey: true });
    expect(hooks.useDeclineFileTransfer().mutate).toHaveBeenCalledWith('t1');
    fireEvent.click(screen.getByRole('button', { name: /Decline/ }));
    expect(hooks.useDeclineFileTransfer().mutate).toHaveBeenCalledTimes(2);
  });

  it.each([
    { label: 'Accept', status: 'pending', carried: true },
    { label: 'Decline', status: 'pending', carried: true },
    { label: 'Accept', status: 'cancelled', carried: false },
  ])('$label pressed before the record has loaded is carried out once it has, while still pending ($status)', ({ label, status, carried }) => {
    withRecord(null);
    const answer = label === 'Accept' ? hooks.useAcceptFileTransfer() : hooks.useDeclineFileTransfer();
    vi.mocked(answer.mutate).mockClear();
    const { rerender } = render(<FileTransferCard message={message('other')} />);
    fireEvent.click(screen.getByRole('button', { name: new RegExp(label) }));
    expect(answer.mutate).not.toHaveBeenCalled();
    withRecord(status);
    rerender(<FileTransferCard message={message('other')} />);
    rerender(<FileTransferCard message={message('other')} />);
    expect(answer.mutate).toHaveBeenCalledTimes(carried ? 1 : 0);
    if (carried) expect(answer.mutate).toHaveBeenCalledWith('t1');
  });

  it("the sender's card asks the main window to upload once the transfer is accepted", () => {
    withRecord('accepted');
    render(<FileTransferCard message={message('me')} />);
    expect(screen.getByText('Preparing upload...')).toBeInTheDocument();
    expect(emit).toHaveBeenCalledWith('file-upload-start', { transferId: 't1' });
  });

  it("the receiver's completed card opens the file with Alt+P, shows the save's progress and starts one save at a time", () => {
    withRecord('completed');
    const save = vi.mocked(hooks.useDownloadFile().mutate);
    save.mockClear();
    render(<FileTransferCard message={message('other')} />);
    const open = screen.getByRole('button', { name: /Open/ });
    fireEvent.keyDown(open, { key: 'p', altKey: true });
    fireEvent.click(open);
    expect(save).toHaveBeenCalledTimes(1);
    const [target, callbacks] = save.mock.calls[0] as unknown as [
      { transferId: string; filename: string; onProgress: (p: number) => void },
      { onSettled: () => void },
    ];
    expect(target).toMatchObject({ transferId: 't1', filename: 'photo.png' });
    act(() => target.onProgress(37.5));
    expect(screen.getByText('Saving... 37%')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Open/ })).toBeNull();
    act(() => callbacks.onSettled());
    fireEvent.click(screen.getByRole('button', { name: /Open/ }));
    expect(save).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('button', { name: /Show in Folder/ })).toBeNull();
  });

  it("the sender's card goes straight to cancelled when the main window stops the upload for a cancel", async () => {
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    vi.mocked(listen).mockImplementation(async (name: string, handler: (e: never) => void) => {
      handlers.set(name, handler as (e: { payload: unknown }) => void);
      return () => undefined;
    });
    withRecord('accepted');
    render(<FileTransferCard message={message('me')} />);
    await waitFor(() => expect(handlers.size).toBe(2));
    act(() => handlers.get('file-upload-progress')!({ payload: { transferId: 't1', progress: 40 } }));
    expect(screen.getByText('Uploading... 40%')).toBeInTheDocument();
    act(() => handlers.get('file-upload-complete')!({ payload: { transferId: 't1', success: false, error: 'Upload cancelled' } }));
    expect(screen.getByText('Transfer cancelled')).toBeInTheDocument();
    expect(screen.queryByText('Transfer failed')).toBeNull();
    vi.mocked(listen).mockImplementation(async () => () => undefined);
  });

  it('once saved, the receiver\'s card says under which name in Downloads and shows it in its folder', () => {
    withRecord('completed');
    const download = hooks.useDownloadFile() as unknown as { data?: string };
    download.data = '/home/bob/Downloads/photo (1).png';
    vi.mocked(invoke).mockResolvedValue(null);
    try {
      render(<FileTransferCard message={message('other')} />);
      expect(screen.getByText('Saved as photo (1).png in Downloads')).toBeInTheDocument();
      expect(screen.getByRole('button', { name: /Open/ })).toBeInTheDocument();
      fireEvent.keyDown(screen.getByRole('button', { name: /Show in Folder/ }), { key: 'f', altKey: true });
      expect(invoke).toHaveBeenCalledWith('plugin:opener|reveal_item_in_dir', { path: '/home/bob/Downloads/photo (1).png' });
    } finally {
      download.data = undefined;
    }
  });

  it("the sender's card never shows where the receiver saved the file", () => {
    withRecord('completed');
    const download = hooks.useDownloadFile() as unknown as { data?: string };
    download.data = '/home/me/Downloads/photo.png';
    try {
      render(<FileTransferCard message={message('me')} />);
      expect(screen.getByText('Transfer completed')).toBeInTheDocument();
      expect(screen.queryByText(/Saved as/)).toBeNull();
    } finally {
      download.data = undefined;
    }
  });
});
