import type { ReactNode } from 'react';
import { MainLayout } from '@/lib/window/MainLayout';

export function LoadingScreen({ menu }: { menu?: ReactNode }) {
  return (
    <MainLayout title="Velmor Messenger" menu={menu}>
      <div className="flex flex-col flex-1 items-center justify-center h-full">
        <div
          role="progressbar"
          aria-label="Loading"
          className="w-12 h-12 rounded-full animate-spin mb-4"
          style={{ border: '4px solid var(--color-qiv-blue)', borderTopColor: 'transparent' }}
        />
        <p className="text-gray-600 text-lg">Initializing...</p>
      </div>
    </MainLayout>
  );
}
