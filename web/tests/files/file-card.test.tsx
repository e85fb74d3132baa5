import { fireEvent, render, screen } from '@testing-library/react';
import { emit } from '@/lib/host/event';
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
  const action = () => ({ mutate: vi.fn() });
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

  it('before the record has loaded, Accept does nothing', () => {
    withRecord(null);
    vi.mocked(hooks.useAcceptFileTransfer().mutate).mockClear();
    render(<FileTransferCard message={message('other')} />);
    fireEvent.click(screen.getByRole('button', { name: /Accept/ }));
    expect(hooks.useAcceptFileTransfer().mutate).not.toHaveBeenCalled();
  });

  it("the sender's card asks the main window to upload once the transfer is accepted", () => {
    withRecord('accepted');
    render(<FileTransferCard message={message('me')} />);
    expect(screen.getByText('Preparing upload...')).toBeInTheDocument();
    expect(emit).toHaveBeenCalledWith('file-upload-start', { transferId: 't1' });
  });

  it("the receiver's completed card opens the file with Alt+P", () => {
    withRecord('completed');
    render(<FileTransferCard message={message('other')} />);
    fireEvent.keyDown(screen.getByRole('button', { name: /Open/ }), { key: 'p', altKey: true });
    expect(hooks.useDownloadFile().mutate).toHaveBeenCalledWith({ transferId: 't1', filename: 'photo.png' });
    expect(screen.queryByRole('button', { name: /Show in Folder/ })).toBeNull();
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
