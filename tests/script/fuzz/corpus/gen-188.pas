type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Boolean;
  G1: Variant = 2;
  G2: TRec;
  G3: Integer;
  G4: string;
  I6: Integer;
begin
  try
    begin
      G3 := High(Int64);
      Print('vs');
      raise EConvertError.Create('12');
    end;
    try
      G4[2] := #255;
      G1 := Low(Int64);
    except
      on E5: EConvertError do
        Print(((E5.ClassName + ': ') + E5.Message));
      else
        Print(Int64(0));
        G4 := G4 + IntToStr((Int64(3) - G3));
    end;
    Print((-47));
    try
      for I6 := 5 to 1 do
        begin
          try
            G4 := G4 + IntToStr((Pos(G4, G4) div (1 * (-1))));
          except
            on E7: EInvalidOp do
              Print(((E7.ClassName + ': ') + E7.Message));
            on E8: EConvertError do
              Print(((E8.ClassName + ': ') + E8.Message));
            else
              Print(((G1 xor G1) * Ord('a')));
          end;
          with G2 do
            begin
              Print(N);
              Print('a');
            end;
          try
            Print((-5.50));
          except
            on E9: EDivByZero do
              Print(((E9.ClassName + ': ') + E9.Message));
            on E10: EZeroDivide do
              Print(((E10.ClassName + ': ') + E10.Message));
          end;
        end;
      with G2 do
        begin
          S := G4;
          Print(((-Int64(-1)) div ((-2147483647) div (-1))));
        end;
      raise ERangeError.Create(IntToStr(10));
    except
      raise ERangeError.Create(G4);
      if True then
        begin
          G3 := Int64(3);
          raise;
        end;
    end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
