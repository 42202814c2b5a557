CREATE TABLE gold.measures_2025 (
    id integer NOT NULL,
    at date NOT NULL,
    value numeric,
    ref_id integer,
    CONSTRAINT value_known CHECK ((value IS NOT NULL)),
    CONSTRAINT value_small CHECK ((value < (1000)::numeric)) NOT VALID
)
PARTITION BY RANGE (at);
ALTER TABLE ONLY gold.measures ATTACH PARTITION gold.measures_2025 FOR VALUES FROM ('2025-01-01') TO ('2026-01-01');
ALTER TABLE ONLY gold.measures_2025 ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2025 ALTER COLUMN at SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2025 ALTER COLUMN value SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2025 ALTER COLUMN ref_id SET (pg_attver=N);
ALTER TABLE ONLY gold.measures_2025 ALTER COLUMN value SET DEFAULT 0;
